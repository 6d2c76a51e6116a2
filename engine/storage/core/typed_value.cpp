// The engine's typed value (see typed_value.h).

#include "engine/storage/core/typed_value.h"

#include <array>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/storage/core/coding.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/memory.h"
#include "engine/storage/core/streams.h"
#include "platform/os/exception.h"
#include "platform/os/format.h"
#include "platform/os/text.h"

namespace {

// Raised by DataAs in two cases: when the value is null, and when its stored bytes are fewer than
// the requested type's fixed size. A short buffer is therefore reported as null instead of being
// read past its end.
[[noreturn]] void RaiseValueIsNull() { throw ESKNException(ecNullValueRead, "Value is Null"); }

// From and To only name the types in the message. InvertValue and FloatOperation pass the same
// type twice. Integer and date-time results that leave the 64-bit or 32-bit day range pass
// bftSignedInt64 as the source.
[[noreturn]] void RaiseDoesNotFit(TSKNBaseFieldType From, TSKNBaseFieldType To) {
    throw ESKNException(ecValueNotConvertible, "Cannot cast from '%s' to '%s'",
                        {BaseFieldTypeName(From), BaseFieldTypeName(To)});
}

// The bytes of a fixed-size value of the type; 0 for the types whose values vary in size.
// Looked up in a table made once, as every typed read asks.
int32_t FixedDataSize(TSKNBaseFieldType Type) {
    // The table is a function-local static, so it is built once, on the first call, even with
    // concurrent first callers. Each entry is the type's data size for a zero extra argument.
    // String, BLOB, byte-array, unknown and BFile types get 0.
    static const std::array<int32_t, SKNBaseFieldTypeCount> Sizes = [] {
        std::array<int32_t, SKNBaseFieldTypeCount> Table{};
        for (int Index = 0; Index < SKNBaseFieldTypeCount; ++Index) {
            const auto Each = static_cast<TSKNBaseFieldType>(Index);
            const bool Varies = IsStringBaseFieldType(Each) || IsBlobBaseFieldType(Each) ||
                                Each == bftBytes || Each == bftVarBytes || Each == bftUnknown ||
                                Each == bftBFile;
            Table[static_cast<size_t>(Index)] = Varies ? 0 : GetBaseFieldTypeDataSize(Each, 0);
        }
        return Table;
    }();
    // Any value at or beyond SKNBaseFieldTypeCount also gets 0. Callers read 0 as "size varies"
    // and then check no exact length.
    return Type < SKNBaseFieldTypeCount ? Sizes[Type] : 0;
}

// The stored form of an ANSI text is its bytes plus one zero terminator, so "ab" becomes 3 bytes.
// SetTypedValue treats a 1-byte image as empty text.
std::string AnsiImage(std::string_view Text) {
    std::string Image(Text);
    Image.push_back('\0');
    return Image;
}

// The stored form of a UTF-16 text is two bytes per unit, written by EncodeFixed16, followed by
// the two zero bytes the string was filled with. For example, u"ab" becomes 6 bytes.
std::string WideImage(std::u16string_view Text) {
    std::string Image(Text.size() * 2 + 2, '\0');
    for (size_t k = 0; k < Text.size(); ++k) EncodeFixed16(&Image[2 * k], Text[k]);
    return Image;
}

// Stops at the first zero byte but never goes beyond Size bytes. A text stored without its
// terminator still ends at the end of the data.
std::string ReadAnsi(const void* Data, int32_t Size) {
    const char* Text = static_cast<const char*>(Data);
    return std::string(Text, strnlen(Text, static_cast<size_t>(Size)));
}

// Decodes two-byte units until a zero unit, or until fewer than two bytes remain. An odd trailing
// byte is ignored: Size 5 yields at most two units.
std::u16string ReadWide(const void* Data, int32_t Size) {
    const auto* Bytes = static_cast<const uint8_t*>(Data);
    std::u16string Text;
    for (int32_t k = 0; k + 1 < Size; k += 2) {
        char16_t Unit = DecodeFixed16(Bytes + k);
        if (Unit == 0) break;
        Text += Unit;
    }
    return Text;
}

// Whether a result computed in 128 bits fits the integer type.
bool FitsIntegerType(__int128 Value, TSKNBaseFieldType Type) {
    // The 64-bit range test comes first, so the narrowing cast cannot wrap. For example, INT64_MAX
    // + 1 from an addition fails here instead of turning into INT64_MIN.
    return Value >= INT64_MIN && Value <= INT64_MAX &&
           IntegerFitsType(static_cast<int64_t>(Value), Type);
}

// Indexed by the operator's integer value, in the order +, -, *, /. The same numbering selects the
// branch in FloatOperation.
const char* OperatorCharacter(int Index) {
    static const char* const Characters[4] = {"+", "-", "*", "/"};
    return Characters[Index];
}

// Uses the same index as OperatorCharacter, so the code and the message always name the same
// operator.
TSKNResultCode NonNumericOperatorCode(int Index) {
    static const TSKNResultCode Codes[4] = {ecNonNumericAddition, ecNonNumericSubtraction,
                                            ecNonNumericMultiplication, ecNonNumericDivision};
    return Codes[Index];
}

}  // namespace

TSKNVariant::TSKNVariant(TSKNBaseFieldType DataType) : FDataType(DataType) {}

TSKNVariant::~TSKNVariant() {
    // Clear frees the data only when OwnsBlock() holds. Otherwise the pointer is just dropped and
    // the buffer stays with whoever provided it.
    try {
        Clear(bftUnknown);
    } catch (...) {
        // A buffer overrun found at release cannot be reported from a destructor.
    }
}

// Every field is reset before the free, so the value is already empty and null (flag 255) if
// FreeAndNillMem throws. The block to free is captured first because FPData is zeroed here.
void TSKNVariant::Clear(TSKNBaseFieldType DataType) {
    void* Block = OwnsBlock() ? FPData : nullptr;
    FPData = nullptr;
    FCapacity = 0;
    FDataType = DataType;
    FDataSize = 0;
    FIsDataLinked = false;
    FIsNull = 255;
    if (Block) GlobalMemoryManager->FreeAndNillMem(Block);
}

// Keeps an owned buffer and its capacity, so a later StoreOwned of at most FCapacity bytes reuses
// it in place. A missing or linked buffer falls back to a full Clear, since linked storage must
// not be written.
void TSKNVariant::ClearKeepingStorage(TSKNBaseFieldType DataType) {
    if (FPData == nullptr || FIsDataLinked) {
        Clear(DataType);
        return;
    }
    FDataType = DataType;
    FDataSize = 0;
    FIsNull = 255;
}

// Puts Size bytes in storage the value may write. It uses the current buffer if it is owned and
// big enough. Otherwise it uses the inline area if max(Size, ReserveSize) fits there, or else a
// new block of that size. For example, Size 3 with ReserveSize 40, when 40 exceeds InlineSize,
// allocates 40 bytes so later growth up to 40 bytes needs no new block.
void TSKNVariant::StoreOwned(const void* Data, int32_t Size, int32_t ReserveSize) {
    if (FPData != nullptr && !FIsDataLinked && Size <= FCapacity) {
        // memmove rather than memcpy, because Data may point into this same buffer.
        std::memmove(FPData, Data, static_cast<size_t>(Size));
        FDataSize = Size;
        return;
    }
    // The new room is filled before the old is released: Data may lie in the old room.
    const int32_t Wanted = Size > ReserveSize ? Size : ReserveSize;
    void* Old = OwnsBlock() ? FPData : nullptr;
    void* Room = FInline;
    int32_t Capacity = InlineSize;
    // Only a need larger than the inline area costs an allocation. Capacity records how many bytes
    // later stores may reuse.
    if (Wanted > InlineSize) {
        Room = GlobalMemoryManager->GetMem(Wanted);
        Capacity = Wanted;
    }
    if (Size > 0) std::memcpy(Room, Data, static_cast<size_t>(Size));
    FPData = Room;
    FCapacity = Capacity;
    FDataSize = Size;
    FIsDataLinked = false;
    if (Old) GlobalMemoryManager->FreeAndNillMem(Old);
}

// Only the null flag changes. The type and any stored bytes stay, which is why SetDataType and
// Cast still find FPData set afterwards.
void TSKNVariant::SetNull(TSKNBaseFieldType /*DataType*/) { FIsNull = 255; }

// A null value only changes its type, and its leftover bytes are dropped by Clear. A non-null
// value is converted by Cast, which may raise and then leaves the value as it was.
void TSKNVariant::SetDataType(TSKNBaseFieldType NewDataType) {
    if (IsNull()) {
        if (FPData)
            Clear(NewDataType);
        else
            FDataType = NewDataType;
        return;
    }
    Cast(NewDataType);
}

// Small buffers, and buffers that fit the owned room, are copied; the block is then released with
// Buffer. Otherwise ownership of the block moves to the value through Detach. A zero-size buffer
// always takes the Detach path.
void TSKNVariant::TakeBuffer(TSKNMemoryBlock Buffer, TSKNBaseFieldType DataType) {
    auto Size = static_cast<int32_t>(Buffer.Size());
    const bool RoomOwned = FPData != nullptr && !FIsDataLinked;
    if (Size > 0 && (Size <= InlineSize || (RoomOwned && Size <= FCapacity))) {
        StoreOwned(Buffer.Data(), Size, 0);
    } else {
        Clear(DataType);
        FPData = Buffer.Detach();
        FCapacity = Size;
        FDataSize = Size;
    }
    FDataType = DataType;
    FIsNull = 0;
}

// With CopyDataFlag the bytes are copied into owned storage. Without it, this value points at
// Source's buffer and is marked linked, so that buffer must stay valid and unchanged while this
// value uses it. A source without data gives an empty value with Source's type and null flag,
// whichever flag is passed.
void TSKNVariant::Assign(const TSKNVariant& Source, bool CopyDataFlag) {
    if (&Source == this) return;
    const TSKNBaseFieldType Type = Source.FDataType;
    const uint8_t NullFlag = Source.FIsNull;
    if (CopyDataFlag && Source.FPData) {
        StoreOwned(Source.FPData, Source.FDataSize, 0);
    } else {
        Clear(Type);
        if (Source.FPData) {
            FPData = Source.FPData;
            FDataSize = Source.FDataSize;
        }
    }
    FDataType = Type;
    FIsNull = NullFlag;
    // Set last, because Clear and StoreOwned both reset it to false.
    FIsDataLinked = !CopyDataFlag;
}

// Linked mode keeps the caller's pointer and Size unchanged. Linked storage is never written in
// place, because StoreOwned and SetFixedValue both test FIsDataLinked first. Copy mode with Size 0
// or less keeps no data. In every case the value becomes non-null with DataType.
void TSKNVariant::SetData(const void* Buffer, int32_t Size, TSKNBaseFieldType DataType,
                          bool CopyDataFlag) {
    if (!CopyDataFlag) {
        Clear(bftUnknown);
        FPData = const_cast<void*>(Buffer);
        FDataSize = Size;
        FIsDataLinked = true;
    } else if (Size > 0) {
        StoreOwned(Buffer, Size, 0);
    } else {
        Clear(bftUnknown);
    }
    FDataType = DataType;
    FIsNull = 0;
}

// Like the copy branch of SetData, with two differences: empty input keeps any owned buffer for
// reuse, and ReserveSize lets a new block be sized above Size.
void TSKNVariant::CopyData(const void* Buffer, int32_t Size, TSKNBaseFieldType DataType,
                           int32_t ReserveSize) {
    if (Size > 0)
        StoreOwned(Buffer, Size, ReserveSize);
    else
        ClearKeepingStorage(bftUnknown);
    FDataType = DataType;
    FIsNull = 0;
}

// MaxSize -1 means no limit. The limit is checked first, so MaxSize 0 raises even for a one-byte
// empty ANSI text. Null, and text of at most one byte, return false and copy nothing.
bool TSKNVariant::CopyDataToAddress(void* Buffer, int32_t MaxSize) const {
    if (IsNull()) return false;
    if (MaxSize != -1 && MaxSize < FDataSize)
        throw ESKNException(ecValueExceedsBuffer, "Buffer size exceeded");
    if (IsStringDataType() && FDataSize <= 1) return false;
    std::memcpy(Buffer, FPData, static_cast<size_t>(FDataSize));
    return true;
}

// ---- Streams -----------------------------------------------------------------------------

void TSKNVariant::SaveToStream(TStream& Stream) const {
    // Layout: one type byte, one null-flag byte, and for a non-null value a 4-byte size followed
    // by the data bytes. LoadFromStream reads the same order.
    uint8_t Type = FDataType;
    WriteStreamBuffer(&Type, 1, Stream, ecValueTypeNotWritten);
    // A null value never writes 0 here, because 0 is what LoadFromStream reads as non-null. A null
    // whose flag is 0 is written as 255.
    uint8_t NullFlag = IsNull() ? (FIsNull != 0 ? FIsNull : 255) : 0;
    WriteStreamBuffer(&NullFlag, 1, Stream, ecValueNullFlagNotWritten);
    if (NullFlag != 0) return;
    uint8_t Size[4];
    EncodeFixed32(Size, static_cast<uint32_t>(FDataSize));
    WriteStreamBuffer(Size, 4, Stream, ecValueSizeNotWritten);
    WriteStreamBuffer(FPData, FDataSize, Stream, ecValueDataNotWritten);
}

void TSKNVariant::LoadFromStream(TStream& Stream) {
    uint8_t Type = 0, NullFlag = 0;
    // The type byte is checked before anything changes, so an unknown type raises with the value
    // untouched.
    ReadStreamBuffer(&Type, 1, Stream, ecStoredValueTypeInvalid);
    if (Type >= SKNBaseFieldTypeCount)
        throw ESKNException(ecStoredValueTypeInvalid, "Stored value has an unknown data type %d",
                            {static_cast<int>(Type)});
    ReadStreamBuffer(&NullFlag, 1, Stream, ecStoredValueNullFlagNotRead);
    // From here on the old content is gone. A failure later leaves a null value of the stored
    // type.
    Clear(static_cast<TSKNBaseFieldType>(Type));
    if (NullFlag != 0) {
        // Any nonzero flag byte is kept exactly as read.
        FIsNull = NullFlag;
        return;
    }
    uint8_t SizeImage[4];
    ReadStreamBuffer(SizeImage, 4, Stream, ecStoredValueSizeInvalid);
    // Decoded as signed, so an image above INT32_MAX gives a negative size, which the check below
    // rejects.
    int32_t Size = DecodeInt32(SizeImage);
    // The size decides how much is read and how the bytes are interpreted: it must suit the
    // type and the stream must hold that many bytes.
    int32_t Fixed = FixedDataSize(FDataType);
    // A fixed-size type accepts only its exact size. Wide text needs an even size of at least 2,
    // so 5 fails and 4 passes. ANSI text needs at least its terminator byte.
    bool Fits = Size >= 0 && (Fixed == 0 || Size == Fixed);
    if (IsWideStringBaseFieldType(FDataType))
        Fits = Fits && Size >= 2 && Size % 2 == 0;
    else if (IsStringBaseFieldType(FDataType))
        Fits = Fits && Size >= 1;
    if (!Fits)
        throw ESKNException(ecStoredValueSizeInvalid,
                            "Stored value of type '%s' has an invalid size %d",
                            {BaseFieldTypeName(FDataType), Size});
    // Checked against the bytes left in the stream before any allocation, so a corrupt large size
    // cannot cause a huge GetMem.
    if (Size > Stream.Size() - Stream.Position())
        throw ESKNException(ecStoredValueDataInvalid,
                            "Stored value of %d bytes runs past the end of the stream", {Size});
    // A size of 0, possible only for varying non-text types, is a non-null value with no data.
    if (Size == 0) {
        FIsNull = 0;
        return;
    }
    // Small data lands in the inline area. Larger data is read into a TSKNMemoryBlock and detached
    // only after a complete read, so a failed read frees the block along with Buffer.
    if (Size <= InlineSize) {
        ReadStreamBuffer(FInline, Size, Stream, ecStoredValueDataInvalid);
        FPData = FInline;
        FCapacity = InlineSize;
    } else {
        TSKNMemoryBlock Buffer(Size);
        ReadStreamBuffer(Buffer.Data(), Size, Stream, ecStoredValueDataInvalid);
        FPData = Buffer.Detach();
        FCapacity = Size;
    }
    FDataSize = Size;
    FIsNull = 0;
}

// ---- Typed access ------------------------------------------------------------------------

template <typename TEncode>
void TSKNVariant::SetFixedValue(int32_t Size, TSKNBaseFieldType DataType, TEncode Encode) {
    // Fast path: with the same type and an owned buffer big enough, the encoder writes straight
    // into FPData. Otherwise the value is encoded into a 16-byte stack image and passed to
    // SetTypedValue, which may convert it to the value's current type.
    if (FDataType == DataType && FPData != nullptr && !FIsDataLinked && Size <= FCapacity) {
        Encode(FPData);
        FDataSize = Size;
        FIsNull = 0;
        return;
    }
    uint8_t Image[16];
    Encode(Image);
    SetTypedValue(Image, Size, DataType);
}

// A typed value keeps its type: unless it is bftUnknown, incoming data is converted to FDataType.
// For example, SetAsInteger on a bftDouble value converts the integer image to a double. Empty
// text, meaning just the terminator, leaves the value cleared and null instead of being stored or
// converted.
void TSKNVariant::SetTypedValue(const void* Data, int32_t Size, TSKNBaseFieldType DataType) {
    const TSKNBaseFieldType Target = FDataType == bftUnknown ? DataType : FDataType;
    const bool EmptyText =
        IsStringBaseFieldType(DataType) && Size <= (IsWideStringBaseFieldType(DataType) ? 2 : 1);
    if (Target == DataType && !EmptyText) {
        StoreOwned(Data, Size, 0);
        FDataType = Target;
        FIsNull = 0;
        return;
    }
    Clear(Target);
    if (EmptyText) return;
    TakeBuffer(ConvertToMemoryBlock(Data, Size, DataType, Target), Target);
}

// When a conversion is needed, the returned pointer lives in Converted and is valid only while the
// caller keeps Converted in scope. Otherwise it is FPData itself.
const void* TSKNVariant::DataAs(TSKNBaseFieldType DataType, TSKNMemoryBlock& Converted) const {
    if (IsNull()) RaiseValueIsNull();
    if (DataType != FDataType) {
        Converted = ConvertToMemoryBlock(FPData, FDataSize, FDataType, DataType);
        return Converted.Data();
    }
    // For varying types FixedDataSize is 0, so any stored size passes.
    if (FDataSize < FixedDataSize(DataType)) RaiseValueIsNull();
    return FPData;
}

int64_t TSKNVariant::GetIntegerValue(TSKNBaseFieldType DataType) const {
    TSKNMemoryBlock Converted;
    // The stored value is first brought to DataType by DataAs, then decoded as a 64-bit integer.
    // The narrow getters below only cast that result down.
    return DecodeIntegerValue(DataAs(DataType, Converted), DataType);
}

void TSKNVariant::SetIntegerValue(int64_t Value, TSKNBaseFieldType DataType) {
    SetFixedValue(FixedDataSize(DataType), DataType,
                  [&](void* Dest) { EncodeIntegerValue(Dest, Value, DataType); });
}

int8_t TSKNVariant::AsShortint() const {
    return static_cast<int8_t>(GetIntegerValue(bftSignedInt8));
}
void TSKNVariant::SetAsShortint(int8_t Value) { SetIntegerValue(Value, bftSignedInt8); }
int16_t TSKNVariant::AsSmallint() const {
    return static_cast<int16_t>(GetIntegerValue(bftSignedInt16));
}
void TSKNVariant::SetAsSmallint(int16_t Value) { SetIntegerValue(Value, bftSignedInt16); }
int32_t TSKNVariant::AsInteger() const {
    return static_cast<int32_t>(GetIntegerValue(bftSignedInt32));
}
void TSKNVariant::SetAsInteger(int32_t Value) { SetIntegerValue(Value, bftSignedInt32); }
int64_t TSKNVariant::AsInt64() const { return GetIntegerValue(bftSignedInt64); }
void TSKNVariant::SetAsInt64(int64_t Value) { SetIntegerValue(Value, bftSignedInt64); }
uint8_t TSKNVariant::AsByte() const {
    return static_cast<uint8_t>(GetIntegerValue(bftUnsignedInt8));
}
void TSKNVariant::SetAsByte(uint8_t Value) { SetIntegerValue(Value, bftUnsignedInt8); }
uint16_t TSKNVariant::AsWord() const {
    return static_cast<uint16_t>(GetIntegerValue(bftUnsignedInt16));
}
void TSKNVariant::SetAsWord(uint16_t Value) { SetIntegerValue(Value, bftUnsignedInt16); }
uint32_t TSKNVariant::AsCardinal() const {
    return static_cast<uint32_t>(GetIntegerValue(bftUnsignedInt32));
}
void TSKNVariant::SetAsCardinal(uint32_t Value) { SetIntegerValue(Value, bftUnsignedInt32); }
// Dates and times use the integer paths, stored as their whole-number images.
int32_t TSKNVariant::AsSKNDate() const { return static_cast<int32_t>(GetIntegerValue(bftDate)); }
void TSKNVariant::SetAsSKNDate(int32_t Value) { SetIntegerValue(Value, bftDate); }
int32_t TSKNVariant::AsSKNTime() const { return static_cast<int32_t>(GetIntegerValue(bftTime)); }
void TSKNVariant::SetAsSKNTime(int32_t Value) { SetIntegerValue(Value, bftTime); }

float TSKNVariant::AsSingle() const {
    TSKNMemoryBlock Converted;
    return DecodeSingle(DataAs(bftSingle, Converted));
}
void TSKNVariant::SetAsSingle(float Value) {
    SetFixedValue(4, bftSingle, [&](void* Dest) { EncodeSingle(Dest, Value); });
}

double TSKNVariant::AsDouble() const {
    TSKNMemoryBlock Converted;
    return DecodeDouble(DataAs(bftDouble, Converted));
}
void TSKNVariant::SetAsDouble(double Value) {
    SetFixedValue(8, bftDouble, [&](void* Dest) { EncodeDouble(Dest, Value); });
}

long double TSKNVariant::AsExtended() const {
    TSKNMemoryBlock Converted;
    return DecodeExtended(DataAs(bftExtended, Converted));
}
void TSKNVariant::SetAsExtended(long double Value) {
    SetFixedValue(10, bftExtended, [&](void* Dest) { EncodeExtended(Dest, Value); });
}

// Currency is held as an 8-byte double image, the same encoding as bftDouble but under its own
// type.
double TSKNVariant::AsCurrency() const {
    TSKNMemoryBlock Converted;
    return DecodeDouble(DataAs(bftCurrency, Converted));
}
void TSKNVariant::SetAsCurrency(double Value) {
    SetFixedValue(8, bftCurrency, [&](void* Dest) { EncodeDouble(Dest, Value); });
}

// Null reads as empty text, where the numeric getters raise instead. Other types are converted to
// bftVarchar first.
std::string TSKNVariant::AsAnsiString() const {
    if (IsNull()) return "";
    if (FDataType == bftVarchar) return ReadAnsi(FPData, FDataSize);
    TSKNMemoryBlock Text = ConvertToMemoryBlock(FPData, FDataSize, FDataType, bftVarchar);
    return ReadAnsi(Text.Data(), static_cast<int32_t>(Text.Size()));
}

// The view points into FPData with no copy, so it is valid only until the value's storage next
// changes. Returns false for null and for any type other than bftVarchar, bftChar included.
bool TSKNVariant::AnsiTextInPlace(std::string_view& Text) const {
    if (IsNull() || FDataType != bftVarchar) return false;
    const char* Characters = static_cast<const char*>(FPData);
    Text = std::string_view(Characters, strnlen(Characters, static_cast<size_t>(FDataSize)));
    return true;
}
// Decodes with no conversion and never raises. Returns false for null, for non-integer types and
// for data shorter than the type's size.
bool TSKNVariant::WholeNumberInPlace(int64_t& Value) const {
    if (IsNull() || !IsIntegerBaseFieldType(FDataType) || FDataSize < FixedDataSize(FDataType))
        return false;
    Value = DecodeIntegerValue(FPData, FDataType);
    return true;
}
void TSKNVariant::SetAsAnsiString(std::string_view Value) {
    std::string Image = AnsiImage(Value);
    SetTypedValue(Image.data(), static_cast<int32_t>(Image.size()), bftVarchar);
}

std::u16string TSKNVariant::AsWideString() const {
    // Mirrors AsAnsiString: null reads as empty text, and other types are converted to
    // bftWideVarchar.
    if (IsNull()) return u"";
    if (FDataType == bftWideVarchar) return ReadWide(FPData, FDataSize);
    TSKNMemoryBlock Text = ConvertToMemoryBlock(FPData, FDataSize, FDataType, bftWideVarchar);
    return ReadWide(Text.Data(), static_cast<int32_t>(Text.Size()));
}
void TSKNVariant::SetAsWideString(std::u16string_view Value) {
    std::string Image = WideImage(Value);
    SetTypedValue(Image.data(), static_cast<int32_t>(Image.size()), bftWideVarchar);
}

TSKNDateTime TSKNVariant::AsSKNDateTime() const {
    TSKNMemoryBlock Converted;
    return DecodeSKNDateTime(DataAs(bftDateTime, Converted));
}
void TSKNVariant::SetAsSKNDateTime(const TSKNDateTime& Value) {
    SetFixedValue(8, bftDateTime, [&](void* Dest) { EncodeSKNDateTime(Dest, Value); });
}

bool TSKNVariant::AsBoolean() const {
    // Fast path for a non-null logical with at least two stored bytes. Otherwise DataAs converts
    // the value, or raises for null.
    if (FDataType == bftLogical && FIsNull == 0 && FPData != nullptr && FDataSize >= 2)
        return DecodeFixed16(FPData) != 0;
    TSKNMemoryBlock Converted;
    return DecodeFixed16(DataAs(bftLogical, Converted)) != 0;
}
void TSKNVariant::SetAsBoolean(bool Value) {
    // The two bytes go in one store, so that the read which usually follows soon is served
    // from it (two single-byte stores would make it wait).
    SetFixedValue(2, bftLogical, [&](void* Dest) {
        const uint8_t Image[2] = {static_cast<uint8_t>(Value ? 1 : 0), 0};
        std::memcpy(Dest, Image, 2);
    });
}

// These convert the engine's integer date, time and date-time forms into the platform's floating
// date-time. The getters they call raise for null.
double TSKNVariant::AsTDate() const { return SKNDateToDateTime(AsSKNDate()); }
double TSKNVariant::AsTTime() const { return SKNTimeToDateTime(AsSKNTime()); }
double TSKNVariant::AsTDateTime() const { return SKNDateTimeToDateTime(AsSKNDateTime()); }

// A conversion error from the platform routine becomes the engine's not-convertible error, with
// bftDouble named as the source.
void TSKNVariant::SetAsTDate(double Value) {
    int32_t Date = 0;
    try {
        Date = DateTimeToSKNDate(Value);
    } catch (const EConvertError&) {
        RaiseDoesNotFit(bftDouble, bftDate);
    }
    SetAsSKNDate(Date);
}

void TSKNVariant::SetAsTTime(double Value) {
    int32_t Time = 0;
    try {
        Time = DateTimeToSKNTime(Value);
    } catch (const EConvertError&) {
        RaiseDoesNotFit(bftDouble, bftTime);
    }
    SetAsSKNTime(Time);
}

void TSKNVariant::SetAsTDateTime(double Value) {
    TSKNDateTime Moment;
    try {
        Moment = DateTimeToSKNDateTime(Value);
    } catch (const EConvertError&) {
        RaiseDoesNotFit(bftDouble, bftDateTime);
    }
    SetAsSKNDateTime(Moment);
}

// ---- Variant exchange --------------------------------------------------------------------

Variant TSKNVariant::AsVariant() const {
    // Null becomes the variant null. Each other type picks the variant kind closest to it.
    if (IsNull()) return Variant::Null();
    switch (FDataType) {
        case bftChar:
        case bftVarchar:
            return Variant::FromAnsiString(AsAnsiString());
        case bftWideChar:
        case bftWideVarchar:
            return Variant(AsWideString());
        case bftSignedInt8:
            return Variant::FromShortInt(AsShortint());
        case bftSignedInt16:
            return Variant::FromSmallint(AsSmallint());
        case bftSignedInt32:
            return Variant::FromInteger(AsInteger());
        case bftSignedInt64:
            return Variant::FromInt64(AsInt64());
        case bftUnsignedInt8:
            return Variant::FromByte(AsByte());
        case bftUnsignedInt16:
            return Variant::FromWord(AsWord());
        case bftUnsignedInt32:
            return Variant::FromLongWord(AsCardinal());
        // Single, extended and currency are all read through AsDouble, so they leave as doubles
        // and extended precision beyond a double is lost.
        case bftSingle:
        case bftDouble:
        case bftExtended:
        case bftCurrency:
            return Variant(AsDouble());
        case bftDate:
            return Variant::FromDate(AsTDate());
        case bftTime:
            return Variant::FromDate(AsTTime());
        case bftDateTime:
            return Variant::FromDate(AsTDateTime());
        case bftLogical:
            return Variant(AsBoolean());
        case bftBlob:
            // A BLOB value made from a text carries the text's terminator as its last byte.
            return Variant::FromAnsiString(
                std::string(static_cast<const char*>(FPData),
                            FDataSize > 0 ? static_cast<size_t>(FDataSize - 1) : 0));
        // Any other type raises, including bftClob and the byte types.
        default:
            throw ESKNException(ecValueTypeWithoutVariant, "Unsupported Variant Type %s",
                                {BaseFieldTypeName(FDataType)});
    }
}

// Each setter converts into the value's current type when it has one. The variant's type chooses
// only the source image, not the resulting type.
void TSKNVariant::SetAsVariant(const Variant& Value) {
    TVarType Type = Value.VarType();
    switch (Type) {
        // Empty and null variants only set the null flag; the type and bytes stay.
        case varEmpty:
        case varNull:
            SetNull(FDataType);
            return;
        case varSmallint:
            SetAsSmallint(Value.AsSmallint());
            return;
        case varInteger:
            SetAsInteger(Value.AsInteger());
            return;
        case varSingle:
            SetAsSingle(Value.AsSingle());
            return;
        case varDouble:
            SetAsDouble(Value.AsDouble());
            return;
        case varCurrency:
            SetAsCurrency(Value.AsCurrency());
            return;
        case varDate:
            SetAsTDateTime(Value.AsDateTime());
            return;
        case varOleStr:
            SetAsWideString(Value.AsWideString());
            return;
        case varBoolean:
            SetAsBoolean(Value.AsBoolean());
            return;
        case varShortInt:
            SetAsShortint(Value.AsShortInt());
            return;
        case varByte:
            SetAsByte(Value.AsByte());
            return;
        case varWord:
            SetAsWord(Value.AsWord());
            return;
        case varLongWord:
            SetAsCardinal(Value.AsLongWord());
            return;
        case varInt64:
            SetAsInt64(Value.AsInt64());
            return;
        default:
            // This range is handled as text. varUString is stored as wide text, and every other
            // type in the range as ANSI text.
            if (Type >= 256 && Type <= 287) {
                if (Type == varUString)
                    SetAsWideString(Value.AsWideString());
                else
                    SetAsAnsiString(Value.AsAnsiString());
                return;
            }
            throw ESKNException(ecVariantTypeNotStorable, "Unsupported Variant Type %s",
                                {std::to_string(Type)});
    }
}

// Counts characters without the terminator: a 4-byte ANSI image gives 3, and a 6-byte wide image
// gives 2. Returns -1 for null or non-text.
int32_t TSKNVariant::StrLen() const {
    if (IsNull() || !IsStringDataType()) return -1;
    return IsWideStringDataType() ? FDataSize / 2 - 1 : FDataSize - 1;
}

// ---- Conversion and arithmetic -----------------------------------------------------------

void TSKNVariant::Cast(TSKNBaseFieldType NewDataType) {
    // Nothing happens when the type already matches. A null value just takes the new type and
    // drops its bytes.
    if (NewDataType == FDataType) return;
    if (IsNull()) {
        Clear(NewDataType);
        return;
    }
    if (FDataType == bftClob && NewDataType == bftVarchar) {
        // The CLOB's bytes become the text; only a terminator is added.
        TSKNMemoryBlock Text(FDataSize + 1);
        std::memcpy(Text.Data(), FPData, static_cast<size_t>(FDataSize));
        static_cast<char*>(Text.Data())[FDataSize] = '\0';
        TakeBuffer(std::move(Text), NewDataType);
        return;
    }
    // Any other pair goes through ConvertToMemoryBlock, which may raise. The value is replaced
    // only after the conversion succeeds.
    TakeBuffer(ConvertToMemoryBlock(FPData, FDataSize, FDataType, NewDataType), NewDataType);
}

void TSKNVariant::InvertValue() {
    if (IsNull()) return;
    // Dates count as integers here. Signed() on their integer image chooses between the signed and
    // unsigned paths.
    if (IsIntegerBaseFieldType(FDataType) || FDataType == bftDate) {
        if (IntegerImageOf(FDataType)->Signed()) {
            // Negating in 128 bits keeps the minimum value's negation representable. For a signed
            // 8-bit value, -(-128) gives 128, which fails FitsIntegerType and raises.
            __int128 Negated = -static_cast<__int128>(DecodeIntegerValue(FPData, FDataType));
            if (!FitsIntegerType(Negated, FDataType)) RaiseDoesNotFit(FDataType, FDataType);
            SetIntegerValue(static_cast<int64_t>(Negated), FDataType);
            return;
        }
        // The negated number goes back through the signed type of the same width, and only 0
        // fits the unsigned type again.
        static const TSKNBaseFieldType SignedOfWidth[3] = {bftSignedInt8, bftSignedInt16,
                                                           bftSignedInt32};
        // A nonzero unsigned value always raises: 5 as bftUnsignedInt16 negates to -5, which no
        // unsigned type can hold. Zero is left as it is.
        if (DecodeIntegerValue(FPData, FDataType) != 0)
            RaiseDoesNotFit(SignedOfWidth[FDataType - bftUnsignedInt8], FDataType);
        return;
    }
    switch (FDataType) {
        case bftSingle:
            SetAsSingle(-AsSingle());
            return;
        case bftDouble:
            SetAsDouble(-AsDouble());
            return;
        case bftExtended:
            SetAsExtended(-AsExtended());
            return;
        case bftCurrency:
            SetAsCurrency(-AsCurrency());
            return;
        case bftLogical:
            // A logical value is negated as a boolean NOT.
            SetAsBoolean(!AsBoolean());
            return;
        default:
            throw ESKNException(ecNonNumericNegation,
                                "Cannot invert value with not numeric type '%s'",
                                {BaseFieldTypeName(FDataType)});
    }
}

// All four operators go through Calculate, which changes this value in place.
void TSKNVariant::Add(const TSKNVariant& Value) { Calculate(Value, TOperator::Add); }
void TSKNVariant::Sub(const TSKNVariant& Value) { Calculate(Value, TOperator::Sub); }
void TSKNVariant::Mul(const TSKNVariant& Value) { Calculate(Value, TOperator::Mul); }
void TSKNVariant::Division(const TSKNVariant& Value) { Calculate(Value, TOperator::Division); }

void TSKNVariant::Calculate(const TSKNVariant& Value, TOperator Operator) {
    // Addition follows text rules for nulls. Adding null to text keeps the text, and a null text
    // takes a copy of the other operand, type included. For non-text, null on either side gives
    // null. The other operators give null when the right side is null and keep a null left side.
    if (Operator == TOperator::Add) {
        if (Value.IsNull()) {
            if (!IsStringDataType()) SetNull(FDataType);
            return;
        }
        if (IsNull()) {
            if (IsStringDataType()) Assign(Value, true);
            return;
        }
    } else {
        if (Value.IsNull()) {
            SetNull(FDataType);
            return;
        }
        if (IsNull()) return;
    }
    // This value is cast to the common type of the two operands. The right operand is converted
    // when the typed getters below read it.
    Cast(GetResultBaseFieldType(FDataType, Value.FDataType, false));
    const int OperatorIndex = static_cast<int>(Operator);
    auto NotNumeric = [&]() {
        throw ESKNException(NonNumericOperatorCode(OperatorIndex),
                            "Not numeric argument in numeric operator '%s'",
                            {OperatorCharacter(OperatorIndex)});
    };
    // Integers, dates and times are calculated as the whole numbers they hold.
    if (IntegerImageOf(FDataType)) {
        CalculateIntegers(Value, Operator);
        return;
    }
    switch (FDataType) {
        case bftChar:
        case bftVarchar:
            // Text supports only +, which concatenates.
            if (Operator != TOperator::Add) NotNumeric();
            SetAsAnsiString(AsAnsiString() + Value.AsAnsiString());
            return;
        case bftWideChar:
        case bftWideVarchar:
            if (Operator != TOperator::Add) NotNumeric();
            SetAsWideString(AsWideString() + Value.AsWideString());
            return;
        case bftSingle:
        case bftDouble:
        case bftExtended:
        case bftCurrency:
            CalculateFloats(Value, Operator);
            return;
        case bftDateTime:
            CalculateDateTimes(Value, Operator);
            return;
        case bftLogical:
            if (Operator != TOperator::Add) NotNumeric();
            // Logical + is an OR.
            SetAsBoolean(AsBoolean() || Value.AsBoolean());
            return;
        default:
            NotNumeric();
    }
}

void TSKNVariant::CalculateIntegers(const TSKNVariant& Value, TOperator Operator) {
    // The right side is read converted to this value's type. The result is computed in 128 bits so
    // overflow is caught instead of wrapping: INT64_MAX + 1 fails FitsIntegerType and raises.
    const __int128 Left = DecodeIntegerValue(FPData, FDataType);
    const __int128 Right = Value.GetIntegerValue(FDataType);
    __int128 Result = 0;
    switch (Operator) {
        case TOperator::Add:
            Result = Left + Right;
            break;
        case TOperator::Sub:
            Result = Left - Right;
            break;
        case TOperator::Mul:
            Result = Left * Right;
            break;
        case TOperator::Division:
            if (Right == 0)
                throw ESKNException(ecDivisionFailed, "Division error: %s", {"Division by zero"});
            Result = Left / Right;  // truncated toward zero
            break;
    }
    if (!FitsIntegerType(Result, FDataType)) RaiseDoesNotFit(bftSignedInt64, FDataType);
    SetIntegerValue(static_cast<int64_t>(Result), FDataType);
}

namespace {

// A floating operation in the precision of T. Overflow of finite operands raises 30051
// (in a division, 30128 as the platform's overflow failure); a zero divisor raises 30128.
template <typename T>
T FloatOperation(T Left, T Right, int OperatorIndex, TSKNBaseFieldType Type) {
    T Result = 0;
    switch (OperatorIndex) {
        case 0:
            Result = Left + Right;
            break;
        case 1:
            Result = Left - Right;
            break;
        case 2:
            Result = Left * Right;
            break;
        default:
            if (Right == 0) {
                // 0/0 and NaN/0 are reported as an invalid operation, and other zero divisors as
                // division by zero, both under the division error code.
                const char* Message = (Left == 0 || std::isnan(Left))
                                          ? "Invalid floating point operation"
                                          : "Floating point division by zero";
                throw ESKNException(ecDivisionFailed, "Division error: %s", {Message});
            }
            Result = Left / Right;
            // Only overflow from finite operands raises. An infinite or NaN operand passes through
            // to the result.
            if (std::isinf(Result) && std::isfinite(Left) && std::isfinite(Right))
                throw ESKNException(ecDivisionFailed, "Division error: %s",
                                    {"Floating point overflow"});
            return Result;
    }
    // For example, 3e38 + 3e38 as bftSingle gives infinity in float and raises.
    if (std::isinf(Result) && std::isfinite(Left) && std::isfinite(Right))
        RaiseDoesNotFit(Type, Type);
    return Result;
}

}  // namespace

// Each type is computed in its own precision: single in float, extended in long double, and
// currency and double in double. bftDouble takes the default branch.
void TSKNVariant::CalculateFloats(const TSKNVariant& Value, TOperator Operator) {
    const int Index = static_cast<int>(Operator);
    switch (FDataType) {
        case bftSingle:
            SetAsSingle(FloatOperation(AsSingle(), Value.AsSingle(), Index, FDataType));
            return;
        case bftExtended:
            SetAsExtended(FloatOperation(AsExtended(), Value.AsExtended(), Index, FDataType));
            return;
        case bftCurrency:
            SetAsCurrency(FloatOperation(AsCurrency(), Value.AsCurrency(), Index, FDataType));
            return;
        default:
            SetAsDouble(FloatOperation(AsDouble(), Value.AsDouble(), Index, FDataType));
            return;
    }
}

void TSKNVariant::CalculateDateTimes(const TSKNVariant& Value, TOperator Operator) {
    // Date and time are combined separately, in 64 bits, so neither sum can overflow before the
    // checks below.
    const TSKNDateTime Left = AsSKNDateTime(), Right = Value.AsSKNDateTime();
    int64_t Date = 0, Time = 0;
    switch (Operator) {
        case TOperator::Add:
            Date = int64_t{Left.Date} + Right.Date, Time = int64_t{Left.Time} + Right.Time;
            break;
        case TOperator::Sub:
            Date = int64_t{Left.Date} - Right.Date, Time = int64_t{Left.Time} - Right.Time;
            break;
        case TOperator::Mul:
            Date = int64_t{Left.Date} * Right.Date, Time = int64_t{Left.Time} * Right.Time;
            break;
        case TOperator::Division:
            // The division is refused if either component of the divisor is zero.
            if (Right.Date == 0 || Right.Time == 0)
                throw ESKNException(ecDivisionFailed, "Division error: %s", {"Division by zero"});
            Date = int64_t{Left.Date} / Right.Date, Time = int64_t{Left.Time} / Right.Time;
            break;
    }
    // Whole days of the time move into the date; a negative time borrows days.
    int64_t Days = Time / SKNMSecsPerDay;
    Time -= Days * SKNMSecsPerDay;
    if (Time < 0) Time += SKNMSecsPerDay, --Days;
    Date += Days;
    // The date must still fit 32 bits after the carried days are added.
    if (Date < INT32_MIN || Date > INT32_MAX) RaiseDoesNotFit(bftSignedInt64, bftDateTime);
    SetAsSKNDateTime(TSKNDateTime{static_cast<int32_t>(Date), static_cast<int32_t>(Time)});
}

TSKNCompareResult TSKNVariant::Compare(const TSKNVariant& Value, bool TrueFalseNullLogic,
                                       bool CaseInsensitive, bool PartialKey) const {
    // With PartialKey, Value's character count is passed as the length to compare; otherwise -1.
    TSKNCompareResult Result =
        CompareValues(FPData, Value.FPData, FDataType, SKNUserDefaultLocale, CaseInsensitive,
                      PartialKey ? Value.StrLen() : -1, Value.IsNull(), IsNull(), Value.FDataType,
                      FDataSize, Value.FDataSize);
    // With TrueFalseNullLogic the null outcomes come back as they are. Otherwise null sorts below
    // any value, and two nulls compare equal.
    if (TrueFalseNullLogic) return Result;
    switch (Result) {
        case cmprLeftNull:
            return cmprLower;
        case cmprRightNull:
            return cmprGreater;
        case cmprBothNull:
            return cmprEqual;
        default:
            return Result;
    }
}

// Wide text becomes ANSI only when converting back to wide gives the same text, so no character is
// lost. Otherwise the value is left unchanged.
void TSKNVariant::TryToReduceWideStringToAnsiString() {
    if (!IsWideStringDataType() || IsNull()) return;
    std::u16string Wide = AsWideString();
    std::string Ansi = WideToAnsi(Wide);
    if (AnsiToWide(Ansi) != Wide) return;
    // Clear first makes bftVarchar the target, so SetTypedValue stores the image without
    // converting it. An empty text ends up null, because SetTypedValue stores no empty text.
    Clear(bftVarchar);
    SetAsAnsiString(Ansi);
}
