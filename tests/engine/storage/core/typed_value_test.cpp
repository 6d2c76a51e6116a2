// The engine's typed value: life cycle, typed access, streams, casts, arithmetic, comparison
// and the exchange with the platform's Variant.

#include "engine/storage/core/typed_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

#include "engine/storage/core/data_types.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/memory.h"
#include "engine/storage/core/streams.h"
#include "error_codes.h"
#include "platform/db/params.h"

namespace {

// Copies everything the stream holds, from the start of its buffer to its size, whatever the
// current position is, so a test can compare the exact stored bytes.
std::vector<uint8_t> StreamBytes(TSKNMemoryStream& Stream) {
    return std::vector<uint8_t>(Stream.Buffer(), Stream.Buffer() + Stream.Size());
}

// Writes the bytes and then rewinds, so the next load starts at byte zero. An empty vector writes
// nothing and leaves an empty stream, which is how the "nothing at all" case is built.
void FillStream(TSKNMemoryStream& Stream, const std::vector<uint8_t>& Bytes) {
    if (!Bytes.empty()) Stream.Write(Bytes.data(), static_cast<int32_t>(Bytes.size()));
    Stream.SetPosition(0);
}

// A stream that takes only Capacity bytes.
class TShortStream : public TStream {
public:
    explicit TShortStream(int32_t Capacity) : FCapacity(Capacity) {}
    // Never yields any bytes; the stream is only used as a target for saves.
    int32_t Read(void*, int32_t) override { return 0; }
    // Takes at most the room left under the capacity and reports how many bytes it took. Once the
    // stream is full, every later write returns 0, so a save can be made to fail at a chosen byte.
    int32_t Write(const void*, int32_t Count) override {
        int32_t Taken = std::min(Count, FCapacity - FSize);
        FSize += Taken;
        return Taken;
    }
    // Ignores the requested move and reports the bytes taken so far as the position.
    int64_t Seek(int64_t, TSeekOrigin) override { return FSize; }
    void SetSize(int64_t) override {}

private:
    int32_t FCapacity;
    int32_t FSize = 0;
};

constexpr int32_t March7 = 735664;  // 2015-03-07

}  // namespace

// A value built from a type alone is null, has no buffer and has size zero. Typed reads raise an
// error, while text reads give an empty string, and StrLen reports -1 rather than 0.
TEST(TypedValue, NewValuesAreNull) {
    TSKNVariant Value(bftSignedInt32);
    EXPECT_TRUE(Value.IsNull());
    EXPECT_EQ(Value.DataType(), bftSignedInt32);
    EXPECT_EQ(Value.DataSize(), 0);
    EXPECT_EQ(Value.pData(), nullptr);
    EXPECT_EQ(CodeOf([&] { Value.AsInteger(); }), ecNullValueRead);
    // The message is the error text, followed by " - Native error: " and the native number.
    EXPECT_EQ(MessageOf([&] { Value.AsDouble(); }), "Value is Null - Native error: 30016");
    EXPECT_EQ(Value.AsAnsiString(), "");
    EXPECT_EQ(Value.AsWideString(), u"");
    EXPECT_EQ(Value.StrLen(), -1);
}

TEST(TypedValue, WritingKeepsTheValuesType) {
    TSKNVariant Value(bftDouble);
    // A write converts into the value's existing type: integer 7 is stored as an 8-byte double.
    Value.SetAsInteger(7);
    EXPECT_EQ(Value.DataType(), bftDouble);
    EXPECT_EQ(Value.AsDouble(), 7.0);
    EXPECT_EQ(Value.DataSize(), 8);

    TSKNVariant Untyped;
    Untyped.SetAsAnsiString("");
    EXPECT_TRUE(Untyped.IsNull());
    EXPECT_EQ(Untyped.DataType(), bftVarchar);  // the first write gives an untyped value its type
    Untyped.SetAsAnsiString("abc");
    EXPECT_EQ(Untyped.AsAnsiString(), "abc");
    EXPECT_EQ(Untyped.StrLen(), 3);
    // Writing an empty text turns a text value back to null instead of holding an empty string.
    Untyped.SetAsAnsiString("");
    EXPECT_TRUE(Untyped.IsNull());

    TSKNVariant Date(bftDate);
    // The date is parsed from year-month-day text but printed as day/month/year.
    Date.SetAsAnsiString("2015-03-07");
    EXPECT_EQ(Date.AsSKNDate(), March7);
    EXPECT_EQ(Date.AsAnsiString(), "07/03/2015");

    // A write that cannot be converted leaves the value null with its type.
    TSKNVariant Number(bftSignedInt32);
    Number.SetAsInteger(5);
    EXPECT_EQ(CodeOf([&] { Number.SetAsAnsiString("abc"); }), ecValueNotConvertible);
    EXPECT_TRUE(Number.IsNull());
    EXPECT_EQ(Number.DataType(), bftSignedInt32);

    TSKNVariant Small(bftSignedInt16);
    EXPECT_EQ(CodeOf([&] { Small.SetAsInteger(70000); }),
              ecValueNotConvertible);  // never the low bytes 4464
    EXPECT_TRUE(Small.IsNull());
}

// Each Clear(bftUnknown) also drops the type, so every setter below starts from an untyped value
// and gives it the setter's own type. Without it, each write would convert into the type of the
// previous value.
TEST(TypedValue, TypedAccessRoundTrips) {
    TSKNVariant V;
    V.Clear(bftUnknown);
    V.SetAsShortint(-5);
    EXPECT_EQ(V.AsShortint(), -5);
    V.Clear(bftUnknown);
    V.SetAsSmallint(-300);
    EXPECT_EQ(V.AsSmallint(), -300);
    V.Clear(bftUnknown);
    V.SetAsInt64(INT64_MIN);
    EXPECT_EQ(V.AsInt64(), INT64_MIN);
    V.Clear(bftUnknown);
    V.SetAsByte(200);
    EXPECT_EQ(V.AsByte(), 200);
    V.Clear(bftUnknown);
    V.SetAsWord(60000);
    EXPECT_EQ(V.AsWord(), 60000);
    V.Clear(bftUnknown);
    V.SetAsCardinal(4000000000u);
    // 4,000,000,000 fits an unsigned 32-bit cardinal and widens to Int64 without loss. It is above
    // INT32_MAX, though, so AsInteger raises instead of wrapping.
    EXPECT_EQ(V.AsLongWord(), 4000000000u);
    EXPECT_EQ(V.AsInt64(), 4000000000);
    EXPECT_EQ(CodeOf([&] { V.AsInteger(); }), ecValueNotConvertible);
    V.Clear(bftUnknown);
    V.SetAsSingle(0.5f);
    EXPECT_EQ(V.AsSingle(), 0.5f);
    V.Clear(bftUnknown);
    V.SetAsExtended(1.0L / 3);
    EXPECT_EQ(V.AsExtended(), 1.0L / 3);
    // An extended value occupies 10 bytes.
    EXPECT_EQ(V.DataSize(), 10);
    V.Clear(bftUnknown);
    V.SetAsCurrency(12.5);
    EXPECT_EQ(V.DataType(), bftCurrency);
    EXPECT_EQ(V.AsAnsiString(), "12.5");
    V.Clear(bftUnknown);
    V.SetAsWideString(u"caf\u00E9");
    // Four UTF-16 characters plus a terminator make 10 bytes, while StrLen counts the 4
    // characters.
    EXPECT_EQ(V.DataSize(), 10);
    EXPECT_EQ(V.StrLen(), 4);
    // The narrow read turns é into its single byte 0xE9.
    EXPECT_EQ(V.AsAnsiString(), "caf\xE9");
    V.Clear(bftUnknown);
    V.SetAsBoolean(true);
    EXPECT_TRUE(V.AsLogical());
    EXPECT_EQ(V.AsAnsiString(), "True");
    V.Clear(bftUnknown);
    // The date and time parts of a date-time read back one by one: the whole pair, the date alone,
    // and the time alone.
    V.SetAsSKNDateTime(TSKNDateTime{March7, 1000});
    EXPECT_EQ(V.AsSKNDateTime().Time, 1000);
    EXPECT_EQ(V.AsSKNDate(), March7);
    EXPECT_EQ(V.AsSKNTime(), 1000);
}

// The platform's serial day 42070 corresponds to engine day March7, an offset of 693594 days. A
// fraction of a platform day becomes milliseconds on the engine side.
TEST(TypedValue, PlatformDateTimes) {
    TSKNVariant V;
    // SetAsTDate makes a date value and drops the .75 day fraction, so reading it back gives
    // 42070.0.
    V.SetAsTDate(42070.75);
    EXPECT_EQ(V.DataType(), bftDate);
    EXPECT_EQ(V.AsSKNDate(), March7);
    EXPECT_EQ(V.AsTDate(), 42070.0);
    TSKNVariant T;
    T.SetAsTTime(0.5);
    // Half a day is 43,200,000 of the 86,400,000 milliseconds in a day.
    EXPECT_EQ(T.AsSKNTime(), 43200000);
    EXPECT_EQ(T.AsTTime(), 0.5);
    TSKNVariant M;
    M.SetAsTDateTime(42070.25);
    EXPECT_EQ(M.AsSKNDateTime().Date, March7);
    // The .25 fraction of the date-time becomes 21,600,000 ms, the date part becomes March7, and
    // both convert back to 42070.25.
    EXPECT_EQ(M.AsSKNDateTime().Time, 21600000);
    EXPECT_EQ(M.AsTDateTime(), 42070.25);
    TSKNVariant Bad;
    // A serial far outside the range of engine days raises an error instead of wrapping.
    EXPECT_EQ(CodeOf([&] { Bad.SetAsTDate(1e300); }), ecValueNotConvertible);
}

TEST(TypedValue, StreamsHoldTheExactBytes) {
    TSKNVariant Text;
    Text.SetAsAnsiString("abc");
    TSKNMemoryStream Stream;
    // The saved layout is one type byte, one null-flag byte (0 when a value is present), a
    // four-byte little-endian size, and then the data. For text the size counts the terminating
    // zero, so "abc" stores a size of 4.
    Text.SaveToStream(Stream);
    EXPECT_EQ(StreamBytes(Stream), (std::vector<uint8_t>{3, 0, 4, 0, 0, 0, 'a', 'b', 'c', 0}));
    Stream.SetPosition(0);
    // Loading replaces both the type and the data of the target, here an integer 9. The loaded
    // value owns its buffer and does not link into the stream.
    TSKNVariant Loaded(bftSignedInt32);
    Loaded.SetAsInteger(9);
    Loaded.LoadFromStream(Stream);
    EXPECT_EQ(Loaded.DataType(), bftVarchar);
    EXPECT_EQ(Loaded.DataSize(), 4);
    EXPECT_FALSE(Loaded.IsDataLinked());
    EXPECT_EQ(std::memcmp(Loaded.pData(), "abc", 4), 0);

    TSKNVariant Null(bftDateTime);
    TSKNMemoryStream NullStream;
    Null.SaveToStream(NullStream);
    // A null value stores only its type byte and a null flag of 255, with no size and no data.
    // Loading it yields a null that keeps that type.
    EXPECT_EQ(StreamBytes(NullStream), (std::vector<uint8_t>{17, 255}));
    NullStream.SetPosition(0);
    Loaded.LoadFromStream(NullStream);
    EXPECT_TRUE(Loaded.IsNull());
    EXPECT_EQ(Loaded.DataType(), bftDateTime);

    TSKNVariant Number;
    Number.SetAsInteger(-2);
    TSKNMemoryStream NumberStream;
    Number.SaveToStream(NumberStream);
    // -2 in four-byte little-endian two's complement is FE FF FF FF.
    EXPECT_EQ(StreamBytes(NumberStream),
              (std::vector<uint8_t>{7, 0, 4, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}));
}

TEST(TypedValue, DamagedStreamsRaiseTheirCodes) {
    struct Case {
        std::vector<uint8_t> Bytes;
        int32_t Code;
    } Cases[] = {
        {{}, ecStoredValueTypeInvalid},                              // nothing at all
        {{3}, ecStoredValueNullFlagNotRead},                         // no null flag
        {{3, 0, 4, 0}, ecStoredValueSizeInvalid},                    // a short size
        {{3, 0, 4, 0, 0, 0, 'a'}, ecStoredValueDataInvalid},         // short data
        {{99, 0, 1, 0, 0, 0, 0}, ecStoredValueTypeInvalid},          // no such type
        {{7, 0, 2, 0, 0, 0, 1, 2}, ecStoredValueSizeInvalid},        // an integer of two bytes
        {{3, 0, 0xFF, 0xFF, 0xFF, 0xFF}, ecStoredValueSizeInvalid},  // a negative size
        {{3, 0, 0, 0, 0, 0}, ecStoredValueSizeInvalid},             // a text without its terminator
        {{4, 0, 3, 0, 0, 0, 'a', 0, 0}, ecStoredValueSizeInvalid},  // half a wide character
        {{18, 0, 0, 0, 0, 0x70, 1, 2, 3},
         ecStoredValueDataInvalid},  // a huge BLOB: refused before taking memory
    };
    // Some sizes need working out: FF FF FF FF reads as -1, and the final BLOB case's 00 00 00 70
    // reads as 0x70000000, that is 1,879,048,192 bytes (1.75 GiB), against only three data bytes.
    for (const Case& C : Cases) {
        TSKNMemoryStream Stream;
        FillStream(Stream, C.Bytes);
        TSKNVariant Value;
        // Each case loads into a fresh untyped value, so no state carries over from one case to
        // the next.
        EXPECT_EQ(CodeOf([&] { Value.LoadFromStream(Stream); }), C.Code) << C.Bytes.size();
    }
    TSKNVariant Text;
    Text.SetAsAnsiString("abc");
    // Capacities 0, 1, 2 and 6 stop the save at the type byte, the null flag, the size and the
    // data in turn, giving four consecutive codes from ecValueTypeNotWritten. Capacity 3 is
    // swapped for 6 because 3 bytes would also run out inside the size.
    for (int32_t Capacity = 0; Capacity < 4; ++Capacity) {
        TShortStream Short(Capacity == 3 ? 6 : Capacity);
        EXPECT_EQ(CodeOf([&] { Text.SaveToStream(Short); }), ecValueTypeNotWritten + Capacity);
    }
}

TEST(TypedValue, AssignAndSetData) {
    TSKNVariant Source;
    Source.SetAsInteger(41);
    TSKNVariant Copy, Link;
    // Assign with true copies into a buffer of the value's own. With false it links to the
    // source's buffer, so later writes to the source show through the link.
    Copy.Assign(Source, true);
    Link.Assign(Source, false);
    EXPECT_FALSE(Copy.IsDataLinked());
    EXPECT_NE(Copy.pData(), Source.pData());
    EXPECT_TRUE(Link.IsDataLinked());
    EXPECT_EQ(Link.pData(), Source.pData());
    Source.SetAsInteger(42);
    EXPECT_EQ(Copy.AsInteger(), 41);
    EXPECT_EQ(Link.AsInteger(), 42);
    Link.Clear(bftUnknown);  // never frees the source's buffer
    EXPECT_EQ(Source.AsInteger(), 42);

    uint8_t Record[4] = {5, 0, 0, 0};
    TSKNVariant Field;
    // SetData with false links to the caller's record without copying, so the record must stay
    // alive for as long as the value is linked to it.
    Field.SetData(Record, 4, bftSignedInt32, false);
    EXPECT_TRUE(Field.IsDataLinked());
    EXPECT_EQ(Field.AsInteger(), 5);
    Field.SetAsInteger(6);  // a linked buffer is not written
    EXPECT_EQ(Record[0], 5);
    // The write detached the value: the new number lives in an owned buffer and the link to the
    // record has ended.
    EXPECT_EQ(Field.AsInteger(), 6);
    EXPECT_FALSE(Field.IsDataLinked());
    void* Owned = Field.pData();
    Field.SetData(Record, 4, bftSignedInt32, true);  // same size: the buffer is reused
    EXPECT_EQ(Field.pData(), Owned);
    EXPECT_EQ(Field.AsInteger(), 5);
    // SetNull(bftUnknown) keeps the old type and the owned buffer at the same address.
    Field.SetNull(bftUnknown);
    EXPECT_TRUE(Field.IsNull());
    EXPECT_EQ(Field.DataType(), bftSignedInt32);
    EXPECT_EQ(Field.pData(), Owned);
}

TEST(TypedValue, CopyDataToAddress) {
    TSKNVariant Value;
    Value.SetAsInteger(0x01020304);
    uint8_t Buffer[8] = {};
    // A limit of 3 bytes is below the 4 data bytes, so the copy raises an error instead of
    // truncating.
    EXPECT_EQ(CodeOf([&] { Value.CopyDataToAddress(Buffer, 3); }), ecValueExceedsBuffer);
    // A limit of -1 means no limit. The bytes land little-endian, so 0x01020304 puts 4 at index 0
    // and 1 at index 3.
    EXPECT_TRUE(Value.CopyDataToAddress(Buffer, -1));
    EXPECT_EQ(Buffer[0], 4);
    EXPECT_EQ(Buffer[3], 1);
    EXPECT_TRUE(Value.CopyDataToAddress(Buffer, 4));
    TSKNVariant Null(bftSignedInt32);
    // A null value copies nothing and returns false.
    EXPECT_FALSE(Null.CopyDataToAddress(Buffer, -1));
    TSKNVariant Empty(bftDate);
    Empty.SetAsSKNDate(SKNEmptyDate);
    Empty.Cast(bftVarchar);  // the empty date becomes an empty, non-null text
    EXPECT_FALSE(Empty.IsNull());
    EXPECT_EQ(Empty.DataSize(), 1);
    // The empty text holds only its terminator (size 1) and returns false, just as a null value
    // does.
    EXPECT_FALSE(Empty.CopyDataToAddress(Buffer, -1));
}

TEST(TypedValue, CastsAndTheDataTypeSetter) {
    TSKNVariant Value;
    Value.SetAsInteger(5);
    Value.Cast(bftVarchar);
    EXPECT_EQ(Value.DataType(), bftVarchar);
    EXPECT_EQ(Value.AsAnsiString(), "5");
    // SetDataType converts the text "5" back into a number, just as Cast would.
    Value.SetDataType(bftDouble);
    EXPECT_EQ(Value.AsDouble(), 5.0);

    TSKNVariant Text;
    Text.SetAsAnsiString("abc");
    EXPECT_EQ(CodeOf([&] { Text.SetDataType(bftSignedInt32); }), ecValueNotConvertible);
    EXPECT_EQ(Text.DataType(), bftVarchar);  // the failed cast changed nothing
    EXPECT_EQ(Text.AsAnsiString(), "abc");

    TSKNVariant Null(bftSignedInt32);
    // A null value without a buffer only changes its type; nothing is converted.
    Null.SetDataType(bftVarchar);
    EXPECT_EQ(Null.DataType(), bftVarchar);
    TSKNVariant Flagged;
    Flagged.SetAsInteger(1);
    Flagged.SetNull(bftSignedInt32);
    Flagged.SetDataType(bftDouble);  // a null value with a buffer drops it
    EXPECT_EQ(Flagged.pData(), nullptr);
    EXPECT_EQ(Flagged.DataType(), bftDouble);
    Flagged.Cast(bftDate);
    EXPECT_EQ(Flagged.DataType(), bftDate);

    TSKNVariant Memo;
    // The CLOB holds 3 bytes with no terminator. Casting it to varchar adds one, which makes the
    // size 4.
    Memo.SetData("abc", 3, bftClob, true);
    Memo.Cast(bftVarchar);
    EXPECT_EQ(Memo.DataSize(), 4);
    EXPECT_EQ(Memo.AsAnsiString(), "abc");
    TSKNVariant Logical;
    Logical.SetAsBoolean(true);
    // Logical to date is refused for the pair of types, with a code different from a value that
    // fails to convert, and the value stays true.
    EXPECT_EQ(CodeOf([&] { Logical.Cast(bftDate); }), ecTypesNotConvertible);
    EXPECT_TRUE(Logical.AsBoolean());
}

TEST(TypedValue, InvertValue) {
    // Inverted runs the setter, negates the value, and returns either its text or "error" followed
    // by the native number. Each case can then state either outcome in a single string.
    auto Inverted = [](const std::function<void(TSKNVariant&)>& Set,
                       const std::function<std::string(TSKNVariant&)>& Get) {
        TSKNVariant V;
        Set(V);
        try {
            V.InvertValue();
        } catch (const ESKNException& E) {
            return "error " + std::to_string(E.NativeError);
        }
        return Get(V);
    };
    auto Text = [](TSKNVariant& V) { return V.AsAnsiString(); };
    EXPECT_EQ(Inverted([](TSKNVariant& V) { V.SetAsShortint(5); }, Text), "-5");
    // -128 has no positive shortint counterpart, and the same holds for INT32_MIN and INT64_MIN.
    // INT64_MAX negates without trouble.
    EXPECT_EQ(Inverted([](TSKNVariant& V) { V.SetAsShortint(-128); }, Text), "error 30051");
    EXPECT_EQ(Inverted([](TSKNVariant& V) { V.SetAsSmallint(-300); }, Text), "300");
    EXPECT_EQ(Inverted([](TSKNVariant& V) { V.SetAsInteger(INT32_MIN); }, Text), "error 30051");
    EXPECT_EQ(Inverted([](TSKNVariant& V) { V.SetAsInt64(INT64_MIN); }, Text), "error 30051");
    EXPECT_EQ(Inverted([](TSKNVariant& V) { V.SetAsInt64(INT64_MAX); }, Text),
              "-9223372036854775807");
    // Unsigned values are negated through a signed type and cast back, so any nonzero unsigned
    // value fails. Byte 0 passes because its negation is 0 again.
    EXPECT_EQ(Inverted([](TSKNVariant& V) { V.SetAsWord(5); }, Text), "error 30051");  // not 65531
    EXPECT_EQ(Inverted([](TSKNVariant& V) { V.SetAsByte(0); }, Text), "0");
    EXPECT_EQ(Inverted([](TSKNVariant& V) { V.SetAsCardinal(7); }, Text), "error 30051");
    EXPECT_EQ(Inverted([](TSKNVariant& V) { V.SetAsSingle(1.5f); }, Text), "-1.5");
    EXPECT_EQ(Inverted([](TSKNVariant& V) { V.SetAsDouble(-2.5); }, Text), "2.5");
    EXPECT_EQ(Inverted([](TSKNVariant& V) { V.SetAsExtended(3); }, Text), "-3");
    EXPECT_EQ(Inverted([](TSKNVariant& V) { V.SetAsCurrency(1.25); }, Text), "-1.25");
    // Read back as a day number, the date 5 negates to day -5.
    EXPECT_EQ(Inverted([](TSKNVariant& V) { V.SetAsSKNDate(5); },
                       [](TSKNVariant& V) { return std::to_string(V.AsSKNDate()); }),
              "-5");
    EXPECT_EQ(Inverted([](TSKNVariant& V) { V.SetAsSKNDate(INT32_MIN); }, Text), "error 30051");
    // Inverting a logical value flips it.
    EXPECT_EQ(Inverted([](TSKNVariant& V) { V.SetAsBoolean(true); }, Text), "False");
    // Texts, times and date-times refuse negation with a code of their own.
    EXPECT_EQ(Inverted([](TSKNVariant& V) { V.SetAsAnsiString("a"); }, Text), "error 30123");
    EXPECT_EQ(Inverted([](TSKNVariant& V) { V.SetAsSKNTime(5); }, Text), "error 30123");
    EXPECT_EQ(Inverted([](TSKNVariant& V) { V.SetAsSKNDateTime({1, 1}); }, Text), "error 30123");
    TSKNVariant Null(bftSignedInt32);
    // A null value stays null and raises nothing.
    Null.InvertValue();
    EXPECT_TRUE(Null.IsNull());
    TSKNVariant Word;
    Word.SetAsWord(5);
    // The failed negation reports the cast from SMALLINT back to WORD and leaves the word at 5.
    EXPECT_EQ(MessageOf([&] { Word.InvertValue(); }),
              "Cannot cast from 'SMALLINT' to 'WORD' - Native error: 30051");
    EXPECT_EQ(Word.AsWord(), 5);
}

TEST(TypedValue, NullsInArithmetic) {
    TSKNVariant Text, Number, NullText(bftVarchar), NullNumber(bftSignedInt32);
    Text.SetAsAnsiString("abc");
    Number.SetAsInteger(5);
    // Text plus a null number keeps the text, while a number plus a null becomes null and keeps
    // its type.
    Text.Add(NullNumber);
    EXPECT_EQ(Text.AsAnsiString(), "abc");
    Number.Add(NullNumber);
    EXPECT_TRUE(Number.IsNull());
    EXPECT_EQ(Number.DataType(), bftSignedInt32);

    TSKNVariant Five;
    Five.SetAsInteger(5);
    NullText.Add(Five);  // a null text takes the other value, type included
    EXPECT_EQ(NullText.DataType(), bftSignedInt32);
    EXPECT_EQ(NullText.AsInteger(), 5);
    // A null number stays null when a value is added to it, unlike a null text, which takes the
    // other value.
    NullNumber.Add(Five);
    EXPECT_TRUE(NullNumber.IsNull());

    TSKNVariant Minuend;
    Minuend.SetAsInteger(9);
    TSKNVariant NoValue(bftSignedInt32);
    Minuend.Sub(NoValue);
    EXPECT_TRUE(Minuend.IsNull());
    TSKNVariant Factor;
    Factor.SetAsAnsiString("x");
    // The null check comes before the type check: "x" times a null gives null, not the error that
    // multiplying a text raises in the next test.
    Factor.Mul(NoValue);
    EXPECT_TRUE(Factor.IsNull());
    // A null left operand stays null through division.
    NoValue.Division(Five);
    EXPECT_TRUE(NoValue.IsNull());
}

// Among the cases: integer division truncates toward zero (7/2=3, -7/2=-3), and 32766+1 stays
// SMALLINT while 32767+1 raises. INTEGER times a cardinal widens to LARGEINT, and byte 2-3 raises
// because -1 is no byte. Logical + acts as OR, and true+2 gives INTEGER 3. A date plus 1 is the
// next day. SINGLE, EXTENDED and CURRENCY keep their type against an integer, while CURRENCY minus
// a double becomes FLOAT.
TEST(TypedValue, ArithmeticByResultType) {
    struct Case {
        std::function<void(TSKNVariant&)> SetLeft;
        std::function<void(TSKNVariant&)> SetRight;
        char Operator;
        std::string Expected;  // type name and text, or the error code
    } Cases[] = {
        {[](auto& V) { V.SetAsAnsiString("abc"); }, [](auto& V) { V.SetAsAnsiString("def"); }, '+',
         "STRING abcdef"},
        {[](auto& V) { V.SetAsAnsiString("abc"); }, [](auto& V) { V.SetAsInteger(5); }, '+',
         "STRING abc5"},
        {[](auto& V) { V.SetAsWideString(u"x"); }, [](auto& V) { V.SetAsAnsiString("y"); }, '+',
         "WIDESTRING xy"},
        {[](auto& V) { V.SetAsAnsiString("abc"); }, [](auto& V) { V.SetAsAnsiString("a"); }, '-',
         "error 30125"},
        {[](auto& V) { V.SetAsWideString(u"x"); }, [](auto& V) { V.SetAsWideString(u"y"); }, '*',
         "error 30126"},
        {[](auto& V) { V.SetAsAnsiString("8"); }, [](auto& V) { V.SetAsAnsiString("2"); }, '/',
         "error 30127"},
        {[](auto& V) { V.SetAsSmallint(32767); }, [](auto& V) { V.SetAsSmallint(1); }, '+',
         "error 30051"},
        {[](auto& V) { V.SetAsSmallint(32766); }, [](auto& V) { V.SetAsSmallint(1); }, '+',
         "SMALLINT 32767"},
        {[](auto& V) { V.SetAsInteger(7); }, [](auto& V) { V.SetAsInteger(2); }, '/', "INTEGER 3"},
        {[](auto& V) { V.SetAsInteger(-7); }, [](auto& V) { V.SetAsInteger(2); }, '/',
         "INTEGER -3"},
        {[](auto& V) { V.SetAsInteger(7); }, [](auto& V) { V.SetAsInteger(0); }, '/',
         "error 30128"},
        {[](auto& V) { V.SetAsInteger(INT32_MIN); }, [](auto& V) { V.SetAsInteger(-1); }, '/',
         "error 30051"},
        {[](auto& V) { V.SetAsShortint(-10); }, [](auto& V) { V.SetAsWord(2); }, '/',
         "error 30051"},
        {[](auto& V) { V.SetAsWord(2); }, [](auto& V) { V.SetAsShortint(-10); }, '*',
         "INTEGER -20"},
        {[](auto& V) { V.SetAsInteger(5); }, [](auto& V) { V.SetAsCardinal(3); }, '*',
         "LARGEINT 15"},
        {[](auto& V) { V.SetAsInt64(INT64_MAX); }, [](auto& V) { V.SetAsInt64(1); }, '+',
         "error 30051"},
        {[](auto& V) { V.SetAsByte(200); }, [](auto& V) { V.SetAsByte(100); }, '+', "error 30051"},
        {[](auto& V) { V.SetAsByte(2); }, [](auto& V) { V.SetAsByte(3); }, '-', "error 30051"},
        {[](auto& V) { V.SetAsDouble(1.5); }, [](auto& V) { V.SetAsInteger(2); }, '+', "FLOAT 3.5"},
        {[](auto& V) { V.SetAsSingle(1.5f); }, [](auto& V) { V.SetAsSingle(2); }, '*', "SINGLE 3"},
        {[](auto& V) { V.SetAsExtended(1); }, [](auto& V) { V.SetAsInteger(4); }, '/',
         "EXTENDED 0.25"},
        {[](auto& V) { V.SetAsDouble(1); }, [](auto& V) { V.SetAsDouble(0); }, '/', "error 30128"},
        {[](auto& V) { V.SetAsDouble(1e308); }, [](auto& V) { V.SetAsDouble(10); }, '*',
         "error 30051"},
        {[](auto& V) { V.SetAsSingle(3e38f); }, [](auto& V) { V.SetAsSingle(3e38f); }, '+',
         "error 30051"},
        {[](auto& V) { V.SetAsCurrency(2.5); }, [](auto& V) { V.SetAsInteger(2); }, '*',
         "CURRENCY 5"},
        {[](auto& V) { V.SetAsCurrency(2.5); }, [](auto& V) { V.SetAsDouble(0.5); }, '-',
         "FLOAT 2"},
        {[](auto& V) { V.SetAsSKNDate(March7); }, [](auto& V) { V.SetAsInteger(1); }, '+',
         "DATE 08/03/2015"},
        {[](auto& V) { V.SetAsSKNTime(1000); }, [](auto& V) { V.SetAsSKNTime(3600000); }, '+',
         "TIME 01:00:01"},
        {[](auto& V) { V.SetAsBoolean(true); }, [](auto& V) { V.SetAsBoolean(false); }, '+',
         "LOGICAL True"},
        {[](auto& V) { V.SetAsBoolean(false); }, [](auto& V) { V.SetAsBoolean(false); }, '+',
         "LOGICAL False"},
        {[](auto& V) { V.SetAsBoolean(true); }, [](auto& V) { V.SetAsBoolean(true); }, '-',
         "error 30125"},
        {[](auto& V) { V.SetAsBoolean(true); }, [](auto& V) { V.SetAsBoolean(true); }, '*',
         "error 30126"},
        {[](auto& V) { V.SetAsBoolean(true); }, [](auto& V) { V.SetAsBoolean(true); }, '/',
         "error 30127"},
        {[](auto& V) { V.SetAsBoolean(true); }, [](auto& V) { V.SetAsInteger(2); }, '+',
         "INTEGER 3"},
        {[](auto& V) { V.SetAsBoolean(true); }, [](auto& V) { V.SetAsSKNDate(1); }, '+',
         "error 30052"},
        {[](auto& V) { V.SetData("ab", 2, bftBlob, true); }, [](auto& V) { V.SetAsInteger(1); },
         '+', "error 30052"},
    };
    // Operand order matters: shortint -10 divided by word 2 raises, while word 2 times shortint
    // -10 widens to INTEGER -20.
    for (const Case& C : Cases) {
        TSKNVariant Left, Right;
        C.SetLeft(Left);
        C.SetRight(Right);
        std::string Result;
        try {
            // Any operator other than '+', '-' or '*' falls through to Division, so '/' needs no
            // case of its own.
            switch (C.Operator) {
                case '+':
                    Left.Add(Right);
                    break;
                case '-':
                    Left.Sub(Right);
                    break;
                case '*':
                    Left.Mul(Right);
                    break;
                default:
                    Left.Division(Right);
                    break;
            }
            // The result is the left value after the operation, named by its type so that a
            // widened or changed result type shows in the string.
            Result = BaseFieldTypeName(Left.DataType()) + " " + Left.AsAnsiString();
        } catch (const ESKNException& E) {
            Result = "error " + std::to_string(E.NativeError);
        }
        EXPECT_EQ(Result, C.Expected) << C.Operator;
    }
}

// The messages name the operator, and for division the cause. An integer zero reports "Division by
// zero" and 0.0/0.0 reports an invalid floating point operation, both under the same native code.
TEST(TypedValue, ArithmeticMessages) {
    TSKNVariant Text, Other;
    Text.SetAsAnsiString("a");
    Other.SetAsAnsiString("b");
    EXPECT_EQ(MessageOf([&] { Text.Sub(Other); }),
              "Not numeric argument in numeric operator '-' - Native error: 30125");
    TSKNVariant One, Zero;
    One.SetAsInteger(1);
    Zero.SetAsInteger(0);
    EXPECT_EQ(MessageOf([&] { One.Division(Zero); }),
              "Division error: Division by zero - Native error: 30128");
    TSKNVariant Real, RealZero;
    Real.SetAsDouble(0);
    RealZero.SetAsDouble(0);
    EXPECT_EQ(MessageOf([&] { Real.Division(RealZero); }),
              "Division error: Invalid floating point operation - Native error: 30128");
}

TEST(TypedValue, DateTimeArithmeticCarriesDays) {
    auto Moment = [](int32_t Date, int32_t Time) {
        auto V = std::make_unique<TSKNVariant>();
        V->SetAsSKNDateTime(TSKNDateTime{Date, Time});
        return V;
    };
    // 23 h plus 2 h is 25 h. The extra 86,400,000 ms carry into one more day, leaving 01:00.
    auto Late = Moment(March7, 23 * 3600000), TwoHours = Moment(0, 2 * 3600000);
    Late->Add(*TwoHours);
    EXPECT_EQ(Late->AsSKNDateTime().Date, March7 + 1);
    EXPECT_EQ(Late->AsSKNDateTime().Time, 3600000);
    auto Early = Moment(March7, 3600000);
    // 1 h minus 2 h borrows a day, giving the previous day at 23:00.
    Early->Sub(*TwoHours);
    EXPECT_EQ(Early->AsSKNDateTime().Date, March7 - 1);
    EXPECT_EQ(Early->AsSKNDateTime().Time, 23 * 3600000);
    auto Product = Moment(3, 40000000), Three = Moment(2, 3);
    // Mul multiplies the parts separately, dates 3*2 and times 40,000,000*3, then carries.
    // 120,000,000 ms is one day plus 33,600,000 ms, so the date becomes 7.
    Product->Mul(*Three);
    EXPECT_EQ(Product->AsSKNDateTime().Date, 7);  // 6 days and 120,000,000 ms
    EXPECT_EQ(Product->AsSKNDateTime().Time, 120000000 - 86400000);
    auto Quotient = Moment(9, 10), Divisor = Moment(2, 3);
    // Division also splits the parts: 9/2 gives 4 days and 10/3 gives 3 ms, both truncated.
    Quotient->Division(*Divisor);
    EXPECT_EQ(Quotient->AsSKNDateTime().Date, 4);
    EXPECT_EQ(Quotient->AsSKNDateTime().Time, 3);
    auto ZeroTime = Moment(2, 0);
    // A divisor with a zero time fails even though its date part, 2, is nonzero.
    EXPECT_EQ(CodeOf([&] { Quotient->Division(*ZeroTime); }), ecDivisionFailed);
    auto Big = Moment(INT32_MAX, 0), Day = Moment(1, 0);
    // Adding one day to INT32_MAX days would overflow the 32-bit date, so the addition raises.
    EXPECT_EQ(CodeOf([&] { Big->Add(*Day); }), ecValueNotConvertible);
}

TEST(TypedValue, Compare) {
    TSKNVariant Null(bftVarchar), Text;
    Text.SetAsAnsiString("abc");
    // With the second argument true, nulls give cmprLeftNull or cmprBothNull. With it false, a
    // null ranks below any value and equals another null.
    EXPECT_EQ(Null.Compare(Text, true, false, false), cmprLeftNull);
    EXPECT_EQ(Null.Compare(Text, false, false, false), cmprLower);
    EXPECT_EQ(Text.Compare(Null, false, false, false), cmprGreater);
    EXPECT_EQ(Null.Compare(Null, false, false, false), cmprEqual);
    EXPECT_EQ(Null.Compare(Null, true, false, false), cmprBothNull);
    TSKNVariant Upper;
    Upper.SetAsAnsiString("ABC");
    // The third argument makes the comparison ignore case.
    EXPECT_EQ(Text.Compare(Upper, false, true, false), cmprEqual);
    EXPECT_NE(Text.Compare(Upper, false, false, false), cmprEqual);
    TSKNVariant Hotel, Hot;
    Hotel.SetAsAnsiString("Hotel");
    Hot.SetAsAnsiString("Hot");
    // With the fourth argument true, the prefix "Hot" counts as equal to "Hotel"; without it the
    // longer text ranks greater.
    EXPECT_EQ(Hotel.Compare(Hot, false, false, true), cmprEqual);
    EXPECT_EQ(Hotel.Compare(Hot, false, false, false), cmprGreater);
    TSKNVariant Minus, Word;
    Minus.SetAsShortint(-1);
    Word.SetAsWord(5);
    // A signed and an unsigned value compare by value: -1 ranks below 5, not as its byte pattern.
    EXPECT_EQ(Minus.Compare(Word, false, false, false), cmprLower);
    EXPECT_EQ(Word.Compare(Minus, false, false, false), cmprGreater);
    TSKNVariant Ten, Nine;
    Ten.SetAsInteger(10);
    Nine.SetAsAnsiString("9");
    // Integer 10 against the text "9" is not compared as numbers: 10 ranks lower.
    EXPECT_EQ(Ten.Compare(Nine, false, false, false), cmprLower);
}

TEST(TypedValue, VariantsWritten) {
    struct Case {
        Variant Value;
        TSKNBaseFieldType Type;
        std::string Text;
    } Cases[] = {
        {Variant::FromSmallint(-3), bftSignedInt16, "-3"},
        {Variant(int32_t{70000}), bftSignedInt32, "70000"},
        {Variant::FromSingle(0.5f), bftSingle, "0.5"},
        {Variant(2.25), bftDouble, "2.25"},
        {Variant::FromCurrency(1.5), bftCurrency, "1.5"},
        {Variant::FromDate(42070.5), bftDateTime, "07/03/2015 12:00:00"},
        {Variant(std::u16string(u"caf\u00E9")), bftWideVarchar, "caf\xE9"},
        {Variant(true), bftLogical, "True"},
        {Variant::FromShortInt(-8), bftSignedInt8, "-8"},
        {Variant::FromByte(200), bftUnsignedInt8, "200"},
        {Variant::FromWord(60000), bftUnsignedInt16, "60000"},
        {Variant::FromLongWord(4000000000u), bftUnsignedInt32, "4000000000"},
        {Variant(int64_t{-5000000000}), bftSignedInt64, "-5000000000"},
        {Variant::FromAnsiString("abc"), bftVarchar, "abc"},
        {Variant::FromUString(u"xyz"), bftWideVarchar, "xyz"},
    };
    for (const Case& C : Cases) {
        TSKNVariant Value;
        // A fresh untyped value takes its base type from the kind of the Variant.
        Value.SetAsVariant(C.Value);
        EXPECT_EQ(Value.DataType(), C.Type) << VarTypeName(C.Value.VarType());
        EXPECT_EQ(Value.AsAnsiString(), C.Text) << VarTypeName(C.Value.VarType());
    }
    // A typed value keeps its type and converts what it is given. A null Variant and an empty
    // Variant both make it null, still keeping the type.
    TSKNVariant Typed(bftDouble);
    Typed.SetAsVariant(Variant(int32_t{3}));
    EXPECT_EQ(Typed.DataType(), bftDouble);
    Typed.SetAsVariant(Variant::Null());
    EXPECT_TRUE(Typed.IsNull());
    EXPECT_EQ(Typed.DataType(), bftDouble);
    Typed.SetAsVariant(Variant());
    EXPECT_TRUE(Typed.IsNull());
    // Arrays and byte arrays are refused with two different codes. The array's message carries the
    // Variant's type number.
    EXPECT_EQ(MessageOf([&] { Typed.SetAsVariant(Variant::Array({Variant(1)})); }),
              "Unsupported Variant Type 8204 - Native error: 30113");
    EXPECT_EQ(CodeOf([&] { Typed.SetAsVariant(Variant::FromBytes({1})); }),
              ecVariantTypeNotStorable);
}

TEST(TypedValue, VariantsRead) {
    TSKNVariant V;
    EXPECT_TRUE(V.AsVariant().IsNull());
    V.SetAsAnsiString("abc");
    EXPECT_EQ(V.AsVariant().VarType(), varString);
    EXPECT_EQ(V.AsVariant().AsAnsiString(), "abc");
    V.Clear(bftUnknown);
    V.SetAsWideString(u"\u03A9");
    EXPECT_EQ(V.AsVariant().VarType(), varOleStr);
    EXPECT_EQ(V.AsVariant().AsWideString(), u"\u03A9");
    struct Case {
        std::function<void(TSKNVariant&)> Set;
        TVarType Type;
    } Cases[] = {{[](auto& X) { X.SetAsShortint(-1); }, varShortInt},
                 {[](auto& X) { X.SetAsSmallint(-1); }, varSmallint},
                 {[](auto& X) { X.SetAsInteger(-1); }, varInteger},
                 {[](auto& X) { X.SetAsInt64(-1); }, varInt64},
                 {[](auto& X) { X.SetAsByte(1); }, varByte},
                 {[](auto& X) { X.SetAsWord(1); }, varWord},
                 {[](auto& X) { X.SetAsCardinal(1); }, varLongWord},
                 {[](auto& X) { X.SetAsSingle(1); }, varDouble},
                 {[](auto& X) { X.SetAsExtended(1); }, varDouble},
                 {[](auto& X) { X.SetAsCurrency(1); }, varDouble},
                 {[](auto& X) { X.SetAsSKNDate(March7); }, varDate},
                 {[](auto& X) { X.SetAsSKNTime(1); }, varDate},
                 {[](auto& X) {
                      X.SetAsSKNDateTime({March7, 1});
                  },
                  varDate},
                 {[](auto& X) { X.SetAsBoolean(true); }, varBoolean}};
    for (const Case& C : Cases) {
        TSKNVariant X;
        C.Set(X);
        EXPECT_EQ(X.AsVariant().VarType(), C.Type) << VarTypeName(C.Type);
    }
    TSKNVariant Date;
    Date.SetAsSKNDateTime({March7, 43200000});
    // March7 at 43,200,000 ms is the serial 42070.5.
    EXPECT_EQ(Date.AsVariant().AsDateTime(), 42070.5);
    TSKNVariant Time;
    Time.SetAsSKNTime(21600000);
    // A time without a date is just the day fraction, here 0.25.
    EXPECT_EQ(Time.AsVariant().AsDateTime(), 0.25);
    TSKNVariant Blob;
    // The BLOB's trailing zero byte does not appear in the text read back. A CLOB cannot become a
    // Variant at all, and the message calls it MEMO.
    Blob.SetData("ab\0", 3, bftBlob, true);
    EXPECT_EQ(Blob.AsVariant().AsAnsiString(), "ab");
    TSKNVariant Memo;
    Memo.SetData("ab", 2, bftClob, true);
    EXPECT_EQ(MessageOf([&] { Memo.AsVariant(); }),
              "Unsupported Variant Type MEMO - Native error: 30114");
}

// A query hands each parameter to the engine as a null value of the base type that belongs to
// the parameter's field type, then assigns the parameter's value to it: a wide parameter keeps
// every character, a plain text parameter is narrowed to the ANSI code page.
TEST(TypedValue, ParameterTextsArriveByTheParametersType) {
    const std::string Greek = "Ελένη Παπαδοπούλου";
    auto Arrived = [](const TParam& Param) {
        auto Value = std::make_unique<TSKNVariant>();
        // The null value takes the base type of the parameter's field type first, so SetAsVariant
        // converts into that type, just as it does for any typed value.
        Value->Clear(AdvancedToBaseFieldType(FieldTypeToAdvancedFieldType(Param.DataType())));
        Value->SetAsVariant(Param.Value());
        return Value;
    };
    TParam Wide(nullptr);
    Wide.SetAsWideString(Greek);
    std::unique_ptr<TSKNVariant> WideValue = Arrived(Wide);
    EXPECT_TRUE(IsWideStringBaseFieldType(WideValue->DataType())) << WideValue->DataType();
    EXPECT_EQ(WideValue->AsWideString(), u"Ελένη Παπαδοπούλου");

    // A value read from a wide column and given to a parameter without a type stays wide.
    TParam Untyped(nullptr);
    Untyped.SetValue(Variant::FromOleStr(u"Ωμέγα"));
    EXPECT_EQ(Arrived(Untyped)->AsWideString(), u"Ωμέγα");

    TParam Plain(nullptr);
    Plain.SetAsString(Greek);
    std::unique_ptr<TSKNVariant> PlainValue = Arrived(Plain);
    EXPECT_EQ(PlainValue->DataType(), bftVarchar);
    // Each Greek letter has no ANSI form and becomes '?': 5 letters, the space, then 12 letters.
    EXPECT_EQ(PlainValue->AsWideString(), u"????? ????????????");
}

// The reduction turns a wide text into varchar only when every character has a one-byte ANSI form.
TEST(TypedValue, ReducingWideTexts) {
    TSKNVariant Plain;
    Plain.SetAsWideString(u"Hotel");
    Plain.TryToReduceWideStringToAnsiString();
    EXPECT_EQ(Plain.DataType(), bftVarchar);
    EXPECT_EQ(Plain.AsAnsiString(), "Hotel");
    TSKNVariant Euro(bftWideChar);
    // In the ANSI code page this test relies on, the euro sign is the byte 0x80. The value starts
    // as bftWideChar and still ends as bftVarchar.
    Euro.SetAsWideString(u"5\u20AC");
    Euro.TryToReduceWideStringToAnsiString();
    EXPECT_EQ(Euro.DataType(), bftVarchar);
    EXPECT_EQ(Euro.AsAnsiString(), "5\x80");
    TSKNVariant Greek;
    Greek.SetAsWideString(u"\u03A9mega");
    // Omega has no one-byte form, so the whole text stays wide.
    Greek.TryToReduceWideStringToAnsiString();
    EXPECT_EQ(Greek.DataType(), bftWideVarchar);
    TSKNVariant Number;
    Number.SetAsInteger(1);
    // A non-text value is left untouched.
    Number.TryToReduceWideStringToAnsiString();
    EXPECT_EQ(Number.DataType(), bftSignedInt32);
}

TEST(TypedValue, NothingLeaks) {
    // Concatenation, a cast, a failed cast and a stream save and load all run inside the scope.
    // Afterwards the manager's total must equal the starting figure.
    int64_t Before = GlobalMemoryManager->TotalMemAllocated();
    {
        TSKNVariant A, B;
        A.SetAsAnsiString("abc");
        B.SetAsInteger(5);
        A.Add(B);
        B.Cast(bftWideVarchar);
        // The wide text "5" cannot become a date. The failed cast still has to leave no block
        // behind.
        EXPECT_EQ(CodeOf([&] { B.Cast(bftDate); }), ecValueNotConvertible);
        TSKNMemoryStream Stream;
        A.SaveToStream(Stream);
        Stream.SetPosition(0);
        // Loading over B replaces its wide text with the varchar "abc5" saved from A.
        B.LoadFromStream(Stream);
        EXPECT_EQ(B.AsAnsiString(), "abc5");
    }
    EXPECT_EQ(GlobalMemoryManager->TotalMemAllocated(), Before);
}

namespace {

// Bytes of GlobalMemoryManager that Action leaves held.
int64_t BytesHeldAfter(const std::function<void()>& Action) {
    // The result is negative when Action frees more than it allocates.
    const int64_t Before = GlobalMemoryManager->TotalMemAllocated();
    Action();
    return GlobalMemoryManager->TotalMemAllocated() - Before;
}

}  // namespace

// Each of these values, up to 16 bytes, fits inside the value itself and takes nothing from
// GlobalMemoryManager: 15 characters plus a terminator, or 7 wide characters plus a terminator, is
// 16 bytes.
TEST(TypedValue, SmallValuesTakeNoBlock) {
    TSKNVariant Value;
    const std::vector<std::pair<const char*, std::function<void()>>> Small = {
        {"integer", [&] { Value.SetAsInt64(-5); }},
        {"double", [&] { Value.SetAsDouble(2.5); }},
        {"extended", [&] { Value.SetAsExtended(1.25L); }},
        {"date-time",
         [&] {
             Value.SetAsSKNDateTime({700000, 1000});
         }},
        {"Boolean", [&] { Value.SetAsBoolean(true); }},
        {"15 characters", [&] { Value.SetAsAnsiString("abcdefghijklmno"); }},
        {"7 wide characters", [&] { Value.SetAsWideString(u"abcdefg"); }},
        {"stream",
         [&] {
             TSKNVariant Source;
             Source.SetAsInteger(9);
             TSKNMemoryStream Stream;
             Source.SaveToStream(Stream);
             Stream.SetPosition(0);
             Value.LoadFromStream(Stream);
         }},
    };
    for (const auto& [Name, Write] : Small) {
        // Clearing first makes every write start from an untyped value.
        Value.Clear(bftUnknown);
        EXPECT_EQ(BytesHeldAfter(Write), 0) << Name;
        EXPECT_FALSE(Value.IsNull()) << Name;
    }
    // Sixteen characters and the terminator need a block, freed with the value.
    TSKNVariant Long(bftVarchar);
    // 16 characters plus a terminator is 17 bytes, one more than fits inline. Exactly 17 bytes are
    // taken, and Clear gives all 17 back.
    EXPECT_EQ(BytesHeldAfter([&] { Long.SetAsAnsiString("abcdefghijklmnop"); }), 17);
    EXPECT_EQ(BytesHeldAfter([&] { Long.Clear(bftUnknown); }), -17);
}

TEST(TypedValue, OwnedRoomIsReusedWithoutStaleBytes) {
    TSKNVariant Text(bftVarchar);
    const std::vector<std::string> Texts = {
        "short", std::string(40, 'L'), "mid-size text!", std::string(30, 'M'), "",
        "x",     std::string(16, 'S')};
    for (const std::string& Expected : Texts) {
        Text.SetAsAnsiString(Expected);
        // The text shrinks and grows against earlier, longer values. No leftover bytes, such as
        // the 40 'L's, may show up in a shorter one.
        EXPECT_EQ(Text.AsAnsiString(), Expected);
        // StrLen is -1 for the empty text because writing an empty text makes the value null.
        EXPECT_EQ(Text.StrLen(), Expected.empty() ? -1 : static_cast<int32_t>(Expected.size()));
        std::string_view InPlace;
        // AnsiTextInPlace returns true with a view onto the value's own buffer, without copying.
        // For the empty, null text it returns false.
        EXPECT_EQ(Text.AnsiTextInPlace(InPlace), !Expected.empty());
        if (!Expected.empty()) {
            EXPECT_EQ(InPlace, Expected);
            EXPECT_EQ(InPlace.data(), Text.pData()) << "read where it lies";
        }
        // A copy has the value's size exactly, inline or in a block.
        TSKNVariant Copy;
        Copy.Assign(Text, true);
        EXPECT_EQ(Copy.DataSize(), Text.DataSize());
        EXPECT_EQ(Copy.AsAnsiString(), Expected);
    }
    // Reserved room holds every later value up to its size: no new block.
    TSKNVariant Row;
    const std::string Longest(63, 'r');
    // The last argument reserves 64 bytes of room; the source is 63 characters plus its
    // terminator.
    Row.CopyData(Longest.c_str(), 64, bftVarchar, 64);
    const void* Room = Row.pData();
    EXPECT_EQ(BytesHeldAfter([&] {
                  for (int Length : {3, 40, 0, 17, 63}) {
                      std::string Image(static_cast<size_t>(Length), 'q');
                      // Length 0 goes through ClearKeepingStorage, which makes the value null but
                      // keeps the reserved room. The other sizes passed to CopyData include the
                      // terminator.
                      if (Length == 0)
                          Row.ClearKeepingStorage(bftUnknown);
                      else
                          Row.CopyData(Image.c_str(), Length + 1, bftVarchar, 64);
                      EXPECT_EQ(Row.IsNull(), Length == 0);
                      if (Length > 0) {
                          EXPECT_EQ(Row.AsAnsiString(), Image);
                      }
                  }
              }),
              0);
    // The address is unchanged after all the writes, so the reserved room was never replaced.
    EXPECT_EQ(Row.pData(), Room);
    TSKNVariant Number;
    Number.SetAsInteger(3);
    std::string_view Untouched = "kept";
    // A non-text value returns false and leaves the caller's view as it was.
    EXPECT_FALSE(Number.AnsiTextInPlace(Untouched));
    EXPECT_EQ(Untouched, "kept");
}
