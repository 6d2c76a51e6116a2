// Field objects and the field list of a dataset.

#include "platform/db/fields.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/db/dataset.h"
#include "platform/db/db_dates.h"
#include "platform/db/db_errors.h"
#include "platform/db/string_list.h"
#include "platform/os/format.h"
#include "platform/os/stream.h"
#include "platform/os/text.h"

namespace {

using namespace DBMessages;

// Parses the text with TryStrToInt64 into a signed 64-bit value. Text it rejects raises
// EConvertError with the invalid-integer message naming that text, so a caller gets an exception
// instead of a silent zero. String fields use it to read numbers, and both whole-number field
// classes use it in SetAsString.
int64_t TextToWholeNumber(const std::string& Text) {
    int64_t Value = 0;
    if (!TryStrToInt64(Text, Value)) throw EConvertError(Format(SInvalidIntegerValue, {Text}));
    return Value;
}

// Parses through a long double with TryStrToFloat, then narrows the result to double. Rejected
// text raises EConvertError with the invalid-float message naming the text.
double TextToNumber(const std::string& Text) {
    long double Value = 0;
    if (!TryStrToFloat(Text, Value)) throw EConvertError(Format(SInvalidFloatValue, {Text}));
    return static_cast<double>(Value);
}

// A floating value rounded to a whole number (halves to even); EConvertError when it does
// not fit 64 bits.
int64_t RoundToWhole(double Value) {
    // std::nearbyint rounds in the current floating rounding mode and raises no inexact exception.
    // In the default mode halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4, -2.5 gives
    // -2.
    double Rounded = std::nearbyint(Value);
    // The test is written negated so that NaN fails it too, because every comparison with NaN is
    // false. Infinities also fail. -2^63 is exactly representable and is accepted. 2^63 is one
    // past the largest int64 and is rejected, so the cast below never overflows.
    if (!(Rounded >= -9223372036854775808.0 && Rounded < 9223372036854775808.0))
        throw EConvertError(Format(SInvalidIntegerValue, {FloatToStr(Value)}));
    return static_cast<int64_t>(Rounded);
}

// A whole number as a 32-bit one; the layer's range error when it does not fit.
int32_t NarrowToInteger(int64_t Value, const TField& Field) {
    // The 32-bit limits are widened to int64 so the comparison is made without narrowing. For
    // example, 3000000000 is above 2147483647, so the range error names that value, the display
    // name and both limits.
    constexpr int64_t Low = std::numeric_limits<int32_t>::min();
    constexpr int64_t High = std::numeric_limits<int32_t>::max();
    if (Value < Low || Value > High)
        DatabaseErrorFmt(SFieldRangeError, {std::to_string(Value), Field.DisplayName(),
                                            std::to_string(Low), std::to_string(High)});
    return static_cast<int32_t>(Value);
}

}  // namespace

// ---- TField ----

TField::TField(TComponent* AOwner, TFieldType ADataType, int32_t ASize)
    : TComponent(AOwner), FDataType(ADataType), FSize(ASize) {}

// After Destroying(), the field takes itself out of its dataset's TFields list. That way
// FindField, FieldByName and the other list walks never meet a freed pointer.
TField::~TField() {
    Destroying();
    if (FDataSet != nullptr) FDataSet->FFields.Remove(this);
    FDataSet = nullptr;
}

// Setting the same dataset again returns at once. Otherwise the old dataset, if any, and the new
// one must both be inactive. The new one also needs a non-empty field name that no other field of
// it holds, ignoring ASCII case. Every check runs before the Remove below, so a failed check
// leaves the field in its old list unchanged.
void TField::SetDataSet(TDataSet* ADataSet) {
    if (ADataSet == FDataSet) return;
    if (FDataSet != nullptr) FDataSet->CheckInactive();
    if (ADataSet != nullptr) {
        ADataSet->CheckInactive();
        if (FFieldName.empty()) DatabaseError(SFieldNameMissing, ADataSet);
        ADataSet->FFields.CheckFieldName(FFieldName);
    }
    if (FDataSet != nullptr) FDataSet->FFields.Remove(this);
    FDataSet = ADataSet;
    // The field number is cleared because it was a position in the old dataset's data fields. The
    // field is appended at the end of the new dataset's list.
    FFieldNo = 0;
    if (FDataSet != nullptr) FDataSet->FFields.Add(this);
}

// The name is checked only when a dataset is set and the new name differs in more than ASCII case.
// Renaming "id" to "ID" therefore skips both checks. Passing this as the exception lets the field
// keep a name it already holds.
void TField::SetFieldName(const std::string& Value) {
    if (FDataSet != nullptr && !SameText(Value, FFieldName)) {
        CheckInactive();
        FDataSet->FFields.CheckFieldName(Value, this);
    }
    FFieldName = Value;
}

// This is the name used in every error message of this file: the display label when one is set,
// else the field name.
std::string TField::DisplayName() const {
    return FDisplayLabel.empty() ? FFieldName : FDisplayLabel;
}

// CheckInactive refuses the change while the owning dataset is active. A field without a dataset
// accepts it freely.
void TField::SetFieldKind(TFieldKind Value) {
    CheckInactive();
    FFieldKind = Value;
}

// The same rule as SetFieldKind applies: the size may change only while the owning dataset, if
// any, is inactive.
void TField::SetSize(int32_t Value) {
    CheckInactive();
    FSize = Value;
}

// Returns -1 for a field without a dataset, and also for one missing from its dataset's list.
int TField::Index() const { return FDataSet != nullptr ? FDataSet->FFields.IndexOf(this) : -1; }

// A field without a dataset ignores the call. SetFieldIndex clamps the target position into the
// list.
void TField::SetIndex(int Value) {
    if (FDataSet != nullptr) FDataSet->FFields.SetFieldIndex(this, Value);
}

// Read-only and detached fields can never be modified. Calculated and lookup fields can be,
// whatever the dataset says. Every other kind follows the dataset's own CanModify.
bool TField::CanModify() const {
    if (FReadOnly || FDataSet == nullptr) return false;
    if (FFieldKind == TFieldKind::fkCalculated || FFieldKind == TFieldKind::fkLookup) return true;
    return FDataSet->CanModify();
}

bool TField::IsIndexField() const { return FDataSet != nullptr && FDataSet->IsIndexField(this); }

// A free notification is registered only on the current lookup dataset, and the old one is
// unregistered. This lets Notification clear the pointer when that dataset goes away. Setting the
// same value again changes nothing.
void TField::SetLookupDataSet(TDataSet* Value) {
    if (FLookupDataSet == Value) return;
    if (FLookupDataSet != nullptr) RemoveFreeNotification(FLookupDataSet);
    FLookupDataSet = Value;
    if (Value != nullptr) FreeNotification(Value);
}

// The base handling runs first. A removal of the lookup dataset then drops the pointer, so the
// field never keeps one to a destroyed component.
void TField::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    if (Operation == TOperation::opRemove && AComponent == FLookupDataSet) FLookupDataSet = nullptr;
}

// While Validate runs, reads see the candidate value in FValueBuffer and not the record. A null
// candidate reads as false, meaning null. A null Buffer only asks whether the value is non-null;
// IsNull relies on this. Outside validation the dataset's GetFieldData answers.
bool TField::GetData(void* Buffer, bool NativeFormat) const {
    if (FDataSet == nullptr) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
    if (FValidating) {
        // The value being validated is not in the record yet.
        if (FValueBuffer == nullptr) return false;
        if (Buffer != nullptr) {
            // A native read copies DataSize bytes, so the caller's buffer must hold that many. A
            // non-native read lets the dataset's ConvertFieldData turn the native candidate into
            // the caller's format.
            if (NativeFormat)
                std::memcpy(Buffer, FValueBuffer, static_cast<size_t>(DataSize()));
            else
                FDataSet->ConvertFieldData(const_cast<TField*>(this), FValueBuffer, Buffer, false);
        }
        return true;
    }
    return FDataSet->GetFieldData(const_cast<TField*>(this), Buffer, NativeFormat);
}

// The read-only check refuses only data fields while the dataset is in edit or insert state.
// Calculated and lookup fields, and every other state, pass straight to the dataset's
// SetFieldData.
void TField::SetData(const void* Buffer, bool NativeFormat) {
    if (FDataSet == nullptr) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
    TDataSetState State = FDataSet->State();
    if (FReadOnly && FFieldKind == TFieldKind::fkData &&
        (State == TDataSetState::dsEdit || State == TDataSetState::dsInsert))
        DatabaseErrorFmt(SFieldReadOnly, {DisplayName()}, FDataSet);
    FDataSet->SetFieldData(this, Buffer, NativeFormat);
}

// The buffer is at least one byte, so data() is valid even when DataSize is 0. It is zero-filled,
// so bytes the dataset does not write read as 0. Returns false when the value is null.
bool TField::ReadNative(std::vector<uint8_t>& Buffer) const {
    Buffer.assign(static_cast<size_t>(std::max(DataSize(), 1)), 0);
    return GetData(Buffer.data());
}

// Passing no buffer asks GetData only whether a value is present; no bytes are copied.
bool TField::IsNull() const { return !GetData(nullptr); }

// Each accessor that a field class does not support ends up here. The message names the field's
// display name and the requested type, e.g. "Boolean".
void TField::AccessError(const char* TypeName) const {
    DatabaseErrorFmt(SFieldAccessError, {DisplayName(), TypeName});
}

void TField::CheckInactive() const {
    if (FDataSet != nullptr) FDataSet->CheckInactive();
}

// These base accessors each report an access error. A field class overrides only the conversions
// its type supports, and any accessor it leaves alone reaches these.
std::string TField::AsString() const { AccessError("String"); }
void TField::SetAsString(const std::string&) { AccessError("String"); }
int32_t TField::AsInteger() const { AccessError("Integer"); }
void TField::SetAsInteger(int32_t) { AccessError("Integer"); }
int64_t TField::AsLargeInt() const { AccessError("Largeint"); }
void TField::SetAsLargeInt(int64_t) { AccessError("Largeint"); }
double TField::AsFloat() const { AccessError("Float"); }
void TField::SetAsFloat(double) { AccessError("Float"); }
bool TField::AsBoolean() const { AccessError("Boolean"); }
void TField::SetAsBoolean(bool) { AccessError("Boolean"); }
double TField::AsDateTime() const { AccessError("DateTime"); }
void TField::SetAsDateTime(double) { AccessError("DateTime"); }
std::vector<uint8_t> TField::AsBytes() const { AccessError("Bytes"); }
void TField::SetAsBytes(const std::vector<uint8_t>&) { AccessError("Bytes"); }
Variant TField::AsVariant() const { AccessError("Variant"); }
void TField::SetAsVariant(const Variant&) { AccessError("Variant"); }

// The dataset is put into the dsOldValue state just for the AsVariant call, so the read through
// GetData and the dataset happens in that state. The saved state is restored both on return and
// before an exception is rethrown.
Variant TField::OldValue() const {
    if (FDataSet == nullptr) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
    TDataSetState Saved = FDataSet->SetTempState(TDataSetState::dsOldValue);
    try {
        Variant Result = AsVariant();
        FDataSet->RestoreState(Saved);
        return Result;
    } catch (...) {
        FDataSet->RestoreState(Saved);
        throw;
    }
}

// This works like OldValue, but with the dsNewValue state. The previous state is restored on both
// paths.
Variant TField::NewValue() const {
    if (FDataSet == nullptr) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
    TDataSetState Saved = FDataSet->SetTempState(TDataSetState::dsNewValue);
    try {
        Variant Result = AsVariant();
        FDataSet->RestoreState(Saved);
        return Result;
    } catch (...) {
        FDataSet->RestoreState(Saved);
        throw;
    }
}

// A null source clears the field. Another field hands over its value as a Variant, so this field's
// SetAsVariant does the conversion: the string "12" becomes 12 in an integer field. Any other
// source goes to TComponent::Assign.
void TField::Assign(const TPersistent* Source) {
    if (Source == nullptr) {
        Clear();
        return;
    }
    if (const auto* Other = dynamic_cast<const TField*>(Source)) {
        SetAsVariant(Other->AsVariant());
        return;
    }
    TComponent::Assign(Source);
}

// With no OnValidate handler nothing happens. The previous flag and buffer are saved and restored,
// not reset to false and null, so a nested validation puts back the outer one's candidate.
// Restoring also runs on the exception path. During the handler, reads of this field see Buffer
// through GetData.
void TField::Validate(const void* Buffer) {
    if (!OnValidate) return;
    bool SavedValidating = FValidating;
    const void* SavedBuffer = FValueBuffer;
    FValidating = true;
    FValueBuffer = Buffer;
    try {
        OnValidate(this);
    } catch (...) {
        FValidating = SavedValidating;
        FValueBuffer = SavedBuffer;
        throw;
    }
    FValidating = SavedValidating;
    FValueBuffer = SavedBuffer;
}

// The OnChange handler is called only when one is set.
void TField::Change() {
    if (OnChange) OnChange(this);
}

// The deFocusControl event goes out only while the dataset is active. The field's own pointer is
// passed as the event's info value.
void TField::FocusControl() {
    if (FDataSet != nullptr && FDataSet->Active())
        FDataSet->DataEvent(TDataEvent::deFocusControl, reinterpret_cast<intptr_t>(this));
}

// ---- Strings ----

TStringField::TStringField(TComponent* AOwner, TFieldType ADataType)
    : TField(AOwner, ADataType, 20) {}

// The buffer holds DataSize bytes, at least one. It lives on the stack up to 256 bytes, else on
// the heap, and is zeroed first so the text ends even when the dataset writes fewer bytes.
std::string TStringField::AsString() const {
    // A text of the usual sizes is read on the stack: the read allocates only its result.
    constexpr size_t StackBytes = 256;
    const size_t Bytes = static_cast<size_t>(std::max(DataSize(), 1));
    std::array<uint8_t, StackBytes> Stack;
    std::vector<uint8_t> Heap;
    uint8_t* Buffer = Stack.data();
    if (Bytes > StackBytes) {
        Heap.assign(Bytes, 0);
        Buffer = Heap.data();
    } else {
        std::memset(Buffer, 0, Bytes);
    }
    // A null value reads as an empty string, the same as empty text.
    if (!GetData(Buffer)) return {};
    // The length stops at the first zero byte or at Size bytes, whichever comes first. With Size
    // 20 and bytes "abc\0", the length is 3. A negative Size counts as 0. The bytes are then
    // converted from ANSI to UTF-8.
    size_t Length =
        strnlen(reinterpret_cast<const char*>(Buffer), static_cast<size_t>(std::max(Size(), 0)));
    return AnsiToUtf8(std::string_view(reinterpret_cast<const char*>(Buffer), Length));
}

void TStringField::SetAsString(const std::string& Value) {
    // The text is converted to ANSI first, so the cut to Size counts ANSI bytes and not UTF-8
    // bytes. If there is no zero byte, find returns npos and the min picks the size. With Size 5,
    // "hello world" is stored as "hello".
    std::string Ansi = Utf8ToAnsi(Value);
    // A zero ends the text in the record; the text is cut to the field's size.
    Ansi = Ansi.substr(0, std::min(Ansi.find('\0'), static_cast<size_t>(std::max(Size(), 0))));
    // The record image is DataSize bytes. Everything past the copied text stays zero, so the
    // stored text is padded with zeros.
    std::vector<uint8_t> Buffer(static_cast<size_t>(DataSize()), 0);
    std::memcpy(Buffer.data(), Ansi.data(), Ansi.size());
    SetData(Buffer.data());
}

// The text is parsed as 64-bit and then narrowed. "3000000000" raises the range error instead of
// wrapping, and "abc" raises EConvertError.
int32_t TStringField::AsInteger() const { return NarrowToInteger(AsLargeInt(), *this); }
void TStringField::SetAsInteger(int32_t Value) { SetAsString(std::to_string(Value)); }
int64_t TStringField::AsLargeInt() const { return TextToWholeNumber(AsString()); }
void TStringField::SetAsLargeInt(int64_t Value) { SetAsString(std::to_string(Value)); }
double TStringField::AsFloat() const { return TextToNumber(AsString()); }
void TStringField::SetAsFloat(double Value) { SetAsString(FloatToStr(Value)); }

// Only the first character matters, upper-cased: T or Y reads as true. So "yes", "True" and "t"
// are true. "1", an empty text and a null value are false.
bool TStringField::AsBoolean() const {
    std::string Text = AsString();
    char First =
        Text.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(Text[0])));
    return First == 'T' || First == 'Y';
}
// The field stores whatever text BoolToStr gives, cut to the field's size by SetAsString like any
// other text.
void TStringField::SetAsBoolean(bool Value) { SetAsString(BoolToStr(Value)); }
double TStringField::AsDateTime() const { return StrToDateTime(AsString()); }
void TStringField::SetAsDateTime(double Value) { SetAsString(DateTimeToStr(Value)); }

// A null value gives a null Variant. Otherwise the text goes back from UTF-8 to ANSI and is
// wrapped as an ANSI string Variant.
Variant TStringField::AsVariant() const {
    if (IsNull()) return Variant::Null();
    return Variant::FromAnsiString(Utf8ToAnsi(AsString()));
}

// A clear Variant clears the field. Any other value is turned into UTF-8 text and stored through
// SetAsString, so the cut to Size applies.
void TStringField::SetAsVariant(const Variant& Value) {
    if (Value.IsClear())
        Clear();
    else
        SetAsString(Value.AsUTF8String());
}

// The size is set during construction, when no dataset is attached yet, so the CheckInactive
// inside TField::SetSize refuses nothing.
TGuidField::TGuidField(TComponent* AOwner) : TStringField(AOwner, TFieldType::ftGuid) {
    TField::SetSize(38);
}

TWideStringField::TWideStringField(TComponent* AOwner, TFieldType ADataType)
    : TStringField(AOwner, ADataType) {}

// The native buffer holds little-endian UTF-16 code units. At most Size units are decoded,
// stopping at the first zero unit: bytes 41 00 42 00 00 00 give "AB". A null value gives an empty
// string.
std::string TWideStringField::AsString() const {
    std::vector<uint8_t> Buffer;
    if (!ReadNative(Buffer)) return {};
    std::u16string Text;
    for (int32_t i = 0; i < Size(); ++i) {
        char16_t Unit = static_cast<char16_t>(Buffer[static_cast<size_t>(2 * i)] |
                                              (Buffer[static_cast<size_t>(2 * i + 1)] << 8));
        if (Unit == 0) break;
        Text += Unit;
    }
    return WideToUtf8(Text);
}

// The text becomes UTF-16 and is cut at the first zero unit and at Size units. Each unit is
// written low byte first. The remaining bytes of the DataSize buffer stay zero.
void TWideStringField::SetAsString(const std::string& Value) {
    std::u16string Text = Utf8ToWide(Value);
    Text = Text.substr(0, std::min(Text.find(u'\0'), static_cast<size_t>(std::max(Size(), 0))));
    std::vector<uint8_t> Buffer(static_cast<size_t>(DataSize()), 0);
    for (size_t i = 0; i < Text.size(); ++i) {
        Buffer[2 * i] = static_cast<uint8_t>(Text[i] & 0xFF);
        Buffer[2 * i + 1] = static_cast<uint8_t>(Text[i] >> 8);
    }
    SetData(Buffer.data());
}

// A non-null value is handed out as a wide (OLE) string Variant, built from the decoded text.
Variant TWideStringField::AsVariant() const {
    if (IsNull()) return Variant::Null();
    return Variant::FromOleStr(Utf8ToWide(AsString()));
}

// ---- Whole numbers ----

TIntegerField::TIntegerField(TComponent* AOwner, TFieldType ADataType) : TField(AOwner, ADataType) {
    // Sets the range that SetAsLargeInt enforces. Smallint gets -32768 to 32767 and word gets 0 to
    // 65535. Every other type, including integer and autoinc, gets the full 32-bit signed range.
    switch (ADataType) {
        case TFieldType::ftSmallint:
            FMinRange = std::numeric_limits<int16_t>::min();
            FMaxRange = std::numeric_limits<int16_t>::max();
            break;
        case TFieldType::ftWord:
            FMinRange = 0;
            FMaxRange = std::numeric_limits<uint16_t>::max();
            break;
        default:
            FMinRange = std::numeric_limits<int32_t>::min();
            FMaxRange = std::numeric_limits<int32_t>::max();
            break;
    }
}

// Smallint and word are stored in 2 bytes, every other whole-number type here in 4.
int32_t TIntegerField::DataSize() const {
    return DataType() == TFieldType::ftSmallint || DataType() == TFieldType::ftWord ? 2 : 4;
}

// The read uses the stored width. A word is widened as unsigned, so 65535 stays 65535, while a
// smallint keeps its sign. A null value reads as 0.
int32_t TIntegerField::AsInteger() const {
    if (DataType() == TFieldType::ftSmallint) {
        int16_t Value = 0;
        return GetData(&Value) ? Value : 0;
    }
    if (DataType() == TFieldType::ftWord) {
        uint16_t Value = 0;
        return GetData(&Value) ? Value : 0;
    }
    int32_t Value = 0;
    return GetData(&Value) ? Value : 0;
}

// The value goes through SetAsLargeInt so the range check for the field's type applies.
void TIntegerField::SetAsInteger(int32_t Value) { SetAsLargeInt(Value); }

// A value outside the range for the field's type raises the range error, e.g. -1 into a word field
// names 0 and 65535.
void TIntegerField::SetAsLargeInt(int64_t Value) {
    if (Value < FMinRange || Value > FMaxRange)
        DatabaseErrorFmt(SFieldRangeError, {std::to_string(Value), DisplayName(),
                                            std::to_string(FMinRange), std::to_string(FMaxRange)});
    // Both 2-byte types are written through a uint16_t cast. For a smallint, -5 becomes 65531,
    // whose two bytes are the same as int16 -5, so AsInteger reads -5 back.
    if (DataSize() == 2) {
        uint16_t Narrow = static_cast<uint16_t>(Value);
        SetData(&Narrow);
    } else {
        int32_t Narrow = static_cast<int32_t>(Value);
        SetData(&Narrow);
    }
}

// A null value gives an empty string instead of "0".
std::string TIntegerField::AsString() const {
    return IsNull() ? std::string() : std::to_string(AsInteger());
}

// Empty text stores null. Other text that does not parse raises EConvertError, and a value out of
// range raises the range error.
void TIntegerField::SetAsString(const std::string& Value) {
    if (Value.empty())
        Clear();
    else
        SetAsLargeInt(TextToWholeNumber(Value));
}

// The value is rounded to a whole number before the range check, with halves to even: 2.5 stores 2
// and 3.5 stores 4.
void TIntegerField::SetAsFloat(double Value) { SetAsLargeInt(RoundToWhole(Value)); }

// The Variant's type follows the field's type: smallint, word, or 32-bit integer for every other
// type.
Variant TIntegerField::AsVariant() const {
    if (IsNull()) return Variant::Null();
    switch (DataType()) {
        case TFieldType::ftSmallint:
            return Variant::FromSmallint(static_cast<int16_t>(AsInteger()));
        case TFieldType::ftWord:
            return Variant::FromWord(static_cast<uint16_t>(AsInteger()));
        default:
            return Variant::FromInteger(AsInteger());
    }
}

// The Variant is read as 64-bit before the range check, so 70000 into a smallint field raises the
// range error.
void TIntegerField::SetAsVariant(const Variant& Value) {
    if (Value.IsClear())
        Clear();
    else
        SetAsLargeInt(Value.AsInt64());
}

// The subclasses only fix the data type. Range and DataSize come from TIntegerField's switch on
// that type.
TSmallintField::TSmallintField(TComponent* AOwner)
    : TIntegerField(AOwner, TFieldType::ftSmallint) {}
TWordField::TWordField(TComponent* AOwner) : TIntegerField(AOwner, TFieldType::ftWord) {}
// Autoinc falls into the default branch: 4 bytes and the full 32-bit range.
TAutoIncField::TAutoIncField(TComponent* AOwner) : TIntegerField(AOwner, TFieldType::ftAutoInc) {}

TLargeintField::TLargeintField(TComponent* AOwner) : TField(AOwner, TFieldType::ftLargeint) {}

// The value is stored as 8 bytes. A null value reads as 0.
int64_t TLargeintField::AsLargeInt() const {
    int64_t Value = 0;
    return GetData(&Value) ? Value : 0;
}

// The whole int64 range fits the field, so no range check is needed.
void TLargeintField::SetAsLargeInt(int64_t Value) { SetData(&Value); }

// A value outside 32 bits raises the range error instead of wrapping.
int32_t TLargeintField::AsInteger() const { return NarrowToInteger(AsLargeInt(), *this); }

std::string TLargeintField::AsString() const {
    return IsNull() ? std::string() : std::to_string(AsLargeInt());
}

void TLargeintField::SetAsString(const std::string& Value) {
    if (Value.empty())
        Clear();
    else
        SetAsLargeInt(TextToWholeNumber(Value));
}

// Values that round beyond int64 raise EConvertError from RoundToWhole.
void TLargeintField::SetAsFloat(double Value) { SetAsLargeInt(RoundToWhole(Value)); }

Variant TLargeintField::AsVariant() const {
    return IsNull() ? Variant::Null() : Variant::FromInt64(AsLargeInt());
}

void TLargeintField::SetAsVariant(const Variant& Value) {
    if (Value.IsClear())
        Clear();
    else
        SetAsLargeInt(Value.AsInt64());
}

// ---- Floating numbers ----

TFloatField::TFloatField(TComponent* AOwner, TFieldType ADataType) : TField(AOwner, ADataType) {}

// A null value reads as 0.
double TFloatField::AsFloat() const {
    double Value = 0;
    return GetData(&Value) ? Value : 0;
}

void TFloatField::SetAsFloat(double Value) { SetData(&Value); }

// The value is rounded first and then narrowed: 2147483647.6 rounds to 2147483648, which raises
// the range error.
int32_t TFloatField::AsInteger() const { return NarrowToInteger(RoundToWhole(AsFloat()), *this); }

int64_t TFloatField::AsLargeInt() const { return RoundToWhole(AsFloat()); }

// A null value gives an empty string, not "0".
std::string TFloatField::AsString() const {
    return IsNull() ? std::string() : FloatToStr(AsFloat());
}

// Empty text stores null. Unparsable text raises EConvertError.
void TFloatField::SetAsString(const std::string& Value) {
    if (Value.empty())
        Clear();
    else
        SetAsFloat(TextToNumber(Value));
}

Variant TFloatField::AsVariant() const {
    return IsNull() ? Variant::Null() : Variant::FromDouble(AsFloat());
}

void TFloatField::SetAsVariant(const Variant& Value) {
    if (Value.IsClear())
        Clear();
    else
        SetAsFloat(Value.AsDouble());
}

TCurrencyField::TCurrencyField(TComponent* AOwner) : TFloatField(AOwner, TFieldType::ftCurrency) {}

// The value is stored like any float field, but it is handed out as a currency Variant.
Variant TCurrencyField::AsVariant() const {
    return IsNull() ? Variant::Null() : Variant::FromCurrency(AsFloat());
}

// ---- Booleans ----

TBooleanField::TBooleanField(TComponent* AOwner) : TField(AOwner, TFieldType::ftBoolean) {}

// The native value is 16 bits, and any non-zero value is true. A null value reads as false.
bool TBooleanField::AsBoolean() const {
    uint16_t Value = 0;
    return GetData(&Value) && Value != 0;
}

// Writes 1 for true and 0 for false.
void TBooleanField::SetAsBoolean(bool Value) {
    uint16_t Native = Value ? 1 : 0;
    SetData(&Native);
}

std::string TBooleanField::AsString() const {
    return IsNull() ? std::string() : BoolToStr(AsBoolean());
}

// Empty text stores null. Otherwise the text must be a prefix, ignoring case, of BoolToStr(false)
// or BoolToStr(true). False is tried first, so a prefix of both words means false. If those words
// were "False" and "True", "fa" would store false, "TR" true, and "yes" would raise the
// not-boolean error.
void TBooleanField::SetAsString(const std::string& Value) {
    if (Value.empty()) {
        Clear();
        return;
    }
    // The text may not be longer than the word, and it is compared with the word's head of the
    // same length.
    auto StartsText = [&Value](const std::string& Word) {
        return Value.size() <= Word.size() && SameText(Value, Word.substr(0, Value.size()));
    };
    if (StartsText(BoolToStr(false)))
        SetAsBoolean(false);
    else if (StartsText(BoolToStr(true)))
        SetAsBoolean(true);
    else
        DatabaseErrorFmt(SNotBoolean, {Value});
}

Variant TBooleanField::AsVariant() const {
    return IsNull() ? Variant::Null() : Variant::FromBoolean(AsBoolean());
}

// String Variants of any of the three string kinds are parsed as text by the prefix rule above.
// All other Variants are converted with AsBoolean.
void TBooleanField::SetAsVariant(const Variant& Value) {
    if (Value.IsClear())
        Clear();
    else if (Value.VarType() == varString || Value.VarType() == varOleStr ||
             Value.VarType() == varUString)
        SetAsString(Value.AsUTF8String());
    else
        SetAsBoolean(Value.AsBoolean());
}

// ---- Dates and times ----

TDateTimeField::TDateTimeField(TComponent* AOwner, TFieldType ADataType)
    : TField(AOwner, ADataType) {}

// Date-and-time is stored in 8 bytes, a date or time alone in 4.
int32_t TDateTimeField::DataSize() const { return DataType() == TFieldType::ftDateTime ? 8 : 4; }

// The read is non-native, so the dataset fills a double even when the stored value is 4 bytes. A
// null value reads as 0.
double TDateTimeField::AsDateTime() const {
    double Value = 0;
    return GetData(&Value, false) ? Value : 0;
}

// A double is handed over in non-native form, leaving the conversion to the stored width to the
// dataset.
void TDateTimeField::SetAsDateTime(double Value) { SetData(&Value, false); }

// The text form follows the type: date only, time only, or both.
std::string TDateTimeField::AsString() const {
    if (IsNull()) return {};
    switch (DataType()) {
        case TFieldType::ftDate:
            return DateToStr(AsDateTime());
        case TFieldType::ftTime:
            return TimeToStr(AsDateTime());
        default:
            return DateTimeToStr(AsDateTime());
    }
}

// Empty text stores null. Otherwise the parser matches the field's type, so a date field expects
// date text only.
void TDateTimeField::SetAsString(const std::string& Value) {
    if (Value.empty()) {
        Clear();
        return;
    }
    switch (DataType()) {
        case TFieldType::ftDate:
            SetAsDateTime(StrToDate(Value));
            break;
        case TFieldType::ftTime:
            SetAsDateTime(StrToTime(Value));
            break;
        default:
            SetAsDateTime(StrToDateTime(Value));
            break;
    }
}

Variant TDateTimeField::AsVariant() const {
    return IsNull() ? Variant::Null() : Variant::FromDate(AsDateTime());
}

void TDateTimeField::SetAsVariant(const Variant& Value) {
    if (Value.IsClear())
        Clear();
    else
        SetAsDateTime(Value.AsDateTime());
}

TDateField::TDateField(TComponent* AOwner) : TDateTimeField(AOwner, TFieldType::ftDate) {}
TTimeField::TTimeField(TComponent* AOwner) : TDateTimeField(AOwner, TFieldType::ftTime) {}

TSQLTimeStampField::TSQLTimeStampField(TComponent* AOwner)
    : TField(AOwner, TFieldType::ftTimeStamp) {}

// The timestamp is read in non-native form. A null value gives a value-initialized TSQLTimeStamp.
TSQLTimeStamp TSQLTimeStampField::AsSQLTimeStamp() const {
    TSQLTimeStamp Value;
    return GetData(&Value, false) ? Value : TSQLTimeStamp{};
}

void TSQLTimeStampField::SetAsSQLTimeStamp(const TSQLTimeStamp& Value) { SetData(&Value, false); }

// A null value reads as 0, without converting an empty timestamp.
double TSQLTimeStampField::AsDateTime() const {
    return IsNull() ? 0 : SQLTimeStampToDateTime(AsSQLTimeStamp());
}

void TSQLTimeStampField::SetAsDateTime(double Value) {
    SetAsSQLTimeStamp(DateTimeToSQLTimeStamp(Value));
}

// A null value gives an empty string. Otherwise the text is the date-and-time form of the
// converted timestamp.
std::string TSQLTimeStampField::AsString() const {
    return IsNull() ? std::string() : DateTimeToStr(AsDateTime());
}

// Empty text stores null. Otherwise the text is parsed as a date and time, then converted to a
// timestamp.
void TSQLTimeStampField::SetAsString(const std::string& Value) {
    if (Value.empty())
        Clear();
    else
        SetAsDateTime(StrToDateTime(Value));
}

Variant TSQLTimeStampField::AsVariant() const {
    return IsNull() ? Variant::Null() : Variant::FromDate(AsDateTime());
}

void TSQLTimeStampField::SetAsVariant(const Variant& Value) {
    if (Value.IsClear())
        Clear();
    else
        SetAsDateTime(Value.AsDateTime());
}

// ---- Bytes ----

TBytesField::TBytesField(TComponent* AOwner, TFieldType ADataType)
    : TField(AOwner, ADataType, 16) {}

// Reads DataSize bytes, at least one, and then trims or pads the result to Size bytes. A null
// value gives an empty vector.
std::vector<uint8_t> TBytesField::AsBytes() const {
    std::vector<uint8_t> Buffer;
    if (!ReadNative(Buffer)) return {};
    Buffer.resize(static_cast<size_t>(Size()));
    return Buffer;
}

// At most Size bytes are copied, and the rest of the buffer stays zero. With Size 16, a 20-byte
// value keeps its first 16 bytes, and a 3-byte value is padded with 13 zeros.
void TBytesField::SetAsBytes(const std::vector<uint8_t>& Value) {
    std::vector<uint8_t> Buffer(static_cast<size_t>(std::max(DataSize(), 1)), 0);
    const size_t Length = std::min(Value.size(), static_cast<size_t>(Size()));
    if (Length > 0) std::memcpy(Buffer.data(), Value.data(), Length);
    SetData(Buffer.data());
}

// The bytes are carried over one for one, with no character set conversion either way.
std::string TBytesField::AsString() const {
    std::vector<uint8_t> Bytes = AsBytes();
    return std::string(Bytes.begin(), Bytes.end());
}

void TBytesField::SetAsString(const std::string& Value) {
    SetAsBytes(std::vector<uint8_t>(Value.begin(), Value.end()));
}

Variant TBytesField::AsVariant() const {
    return IsNull() ? Variant::Null() : Variant::FromBytes(AsBytes());
}

// A Variant holding a byte array is stored as bytes. Any other value is stored as the bytes of its
// UTF-8 text.
void TBytesField::SetAsVariant(const Variant& Value) {
    if (Value.IsClear())
        Clear();
    else if (Value.VarType() == (varArray | varByte))
        SetAsBytes(Value.AsBytes());
    else
        SetAsString(Value.AsUTF8String());
}

TVarBytesField::TVarBytesField(TComponent* AOwner) : TBytesField(AOwner, TFieldType::ftVarBytes) {}

// The native layout is a 2-byte little-endian length followed by the data. The length is clipped
// to Size: bytes 03 00 41 42 43 give {41, 42, 43}.
std::vector<uint8_t> TVarBytesField::AsBytes() const {
    std::vector<uint8_t> Buffer;
    if (!ReadNative(Buffer)) return {};
    size_t Length = std::min<size_t>(Buffer[0] | (Buffer[1] << 8), static_cast<size_t>(Size()));
    return std::vector<uint8_t>(Buffer.begin() + 2,
                                Buffer.begin() + 2 + static_cast<ptrdiff_t>(Length));
}

// The length prefix is written low byte first, and the data is cut to Size bytes. The rest of the
// buffer stays zero.
void TVarBytesField::SetAsBytes(const std::vector<uint8_t>& Value) {
    size_t Length = std::min(Value.size(), static_cast<size_t>(Size()));
    std::vector<uint8_t> Buffer(static_cast<size_t>(DataSize()), 0);
    Buffer[0] = static_cast<uint8_t>(Length & 0xFF);
    Buffer[1] = static_cast<uint8_t>(Length >> 8);
    if (Length > 0) std::memcpy(Buffer.data() + 2, Value.data(), Length);
    SetData(Buffer.data());
}

// ---- BLOBs ----

TBlobField::TBlobField(TComponent* AOwner, TFieldType ADataType) : TField(AOwner, ADataType) {}

// The dataset provides a read stream for the BLOB, and no stream reads as empty. The whole stream
// is read from position 0, and a negative size counts as 0. The stream is released when the
// function returns.
std::string TBlobField::ReadAll() const {
    if (DataSet() == nullptr) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
    std::unique_ptr<TStream> Stream =
        DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), TBlobStreamMode::bmRead);
    if (!Stream) return {};
    int64_t Size = Stream->Size();
    std::string Bytes(static_cast<size_t>(std::max<int64_t>(Size, 0)), '\0');
    Stream->SetPosition(0);
    if (!Bytes.empty()) Stream->ReadBuffer(Bytes.data(), static_cast<int32_t>(Bytes.size()));
    return Bytes;
}

// No write stream means the field cannot be written, which raises the read-only error. An empty
// value opens the stream and writes no bytes.
void TBlobField::WriteAll(const std::string& Bytes) {
    if (DataSet() == nullptr) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
    std::unique_ptr<TStream> Stream = DataSet()->CreateBlobStream(this, TBlobStreamMode::bmWrite);
    if (!Stream) DatabaseErrorFmt(SFieldReadOnly, {DisplayName()}, DataSet());
    if (!Bytes.empty()) Stream->WriteBuffer(Bytes.data(), static_cast<int32_t>(Bytes.size()));
}

// The size of a fresh read stream, or 0 when the dataset gives none.
int64_t TBlobField::BlobSize() const {
    if (DataSet() == nullptr) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
    std::unique_ptr<TStream> Stream =
        DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), TBlobStreamMode::bmRead);
    return Stream ? Stream->Size() : 0;
}

// The bytes are handed out as they are stored, with no character set conversion.
std::string TBlobField::AsString() const { return ReadAll(); }
void TBlobField::SetAsString(const std::string& Value) { WriteAll(Value); }

std::vector<uint8_t> TBlobField::AsBytes() const {
    std::string Bytes = ReadAll();
    return std::vector<uint8_t>(Bytes.begin(), Bytes.end());
}

void TBlobField::SetAsBytes(const std::vector<uint8_t>& Value) {
    WriteAll(std::string(Value.begin(), Value.end()));
}

// A non-null BLOB is handed out as a byte-array Variant.
Variant TBlobField::AsVariant() const {
    return IsNull() ? Variant::Null() : Variant::FromBytes(AsBytes());
}

// Like TBytesField: a byte-array Variant is stored as bytes, any other value as the bytes of its
// UTF-8 text.
void TBlobField::SetAsVariant(const Variant& Value) {
    if (Value.IsClear())
        Clear();
    else if (Value.VarType() == (varArray | varByte))
        SetAsBytes(Value.AsBytes());
    else
        SetAsString(Value.AsUTF8String());
}

// Copies from the given stream into a write stream for the BLOB, and raises the read-only error
// when the dataset gives none.
void TBlobField::LoadFromStream(TStream& Stream) {
    if (DataSet() == nullptr) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
    std::unique_ptr<TStream> Blob = DataSet()->CreateBlobStream(this, TBlobStreamMode::bmWrite);
    if (!Blob) DatabaseErrorFmt(SFieldReadOnly, {DisplayName()}, DataSet());
    Blob->CopyFrom(Stream, 0);
}

// A missing or empty BLOB writes nothing to Stream.
void TBlobField::SaveToStream(TStream& Stream) const {
    if (DataSet() == nullptr) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
    std::unique_ptr<TStream> Blob =
        DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), TBlobStreamMode::bmRead);
    if (Blob && Blob->Size() > 0) Stream.CopyFrom(*Blob, 0);
}

TMemoField::TMemoField(TComponent* AOwner, TFieldType ADataType) : TBlobField(AOwner, ADataType) {}

// The memo is stored as ANSI bytes and converted to and from UTF-8 at this boundary.
std::string TMemoField::AsString() const { return AnsiToUtf8(ReadAll()); }
void TMemoField::SetAsString(const std::string& Value) { WriteAll(Utf8ToAnsi(Value)); }

// The stored ANSI bytes go into the Variant directly, without a round trip through UTF-8.
Variant TMemoField::AsVariant() const {
    return IsNull() ? Variant::Null() : Variant::FromAnsiString(ReadAll());
}

TWideMemoField::TWideMemoField(TComponent* AOwner) : TBlobField(AOwner, TFieldType::ftWideMemo) {}

// Pairs of bytes are decoded as little-endian UTF-16 units, and a trailing odd byte is dropped: 5
// bytes give 2 units.
std::string TWideMemoField::AsString() const {
    std::string Bytes = ReadAll();
    std::u16string Text;
    for (size_t i = 0; i + 1 < Bytes.size(); i += 2)
        Text += static_cast<char16_t>(static_cast<uint8_t>(Bytes[i]) |
                                      (static_cast<uint8_t>(Bytes[i + 1]) << 8));
    return WideToUtf8(Text);
}

// Each UTF-16 unit is stored low byte first, 2 bytes per unit.
void TWideMemoField::SetAsString(const std::string& Value) {
    std::u16string Text = Utf8ToWide(Value);
    std::string Bytes;
    Bytes.reserve(Text.size() * 2);
    for (char16_t Unit : Text) {
        Bytes += static_cast<char>(Unit & 0xFF);
        Bytes += static_cast<char>(Unit >> 8);
    }
    WriteAll(Bytes);
}

Variant TWideMemoField::AsVariant() const {
    return IsNull() ? Variant::Null() : Variant::FromOleStr(Utf8ToWide(AsString()));
}

TGraphicField::TGraphicField(TComponent* AOwner) : TBlobField(AOwner, TFieldType::ftGraphic) {}

// Maps a data type to the field class that handles it. Several BLOB and memo types share one class
// and keep their own type. Any type not listed raises the unknown-field-type error naming
// FieldName.
TField* CreateFieldOfType(TComponent* AOwner, TFieldType DataType, const std::string& FieldName) {
    switch (DataType) {
        case TFieldType::ftString:
        case TFieldType::ftFixedChar:
            return new TStringField(AOwner, DataType);
        case TFieldType::ftGuid:
            return new TGuidField(AOwner);
        case TFieldType::ftWideString:
        case TFieldType::ftFixedWideChar:
            return new TWideStringField(AOwner, DataType);
        case TFieldType::ftSmallint:
            return new TSmallintField(AOwner);
        case TFieldType::ftInteger:
            return new TIntegerField(AOwner);
        case TFieldType::ftWord:
            return new TWordField(AOwner);
        case TFieldType::ftAutoInc:
            return new TAutoIncField(AOwner);
        case TFieldType::ftLargeint:
            return new TLargeintField(AOwner);
        case TFieldType::ftFloat:
            return new TFloatField(AOwner);
        case TFieldType::ftCurrency:
            return new TCurrencyField(AOwner);
        case TFieldType::ftBoolean:
            return new TBooleanField(AOwner);
        case TFieldType::ftDate:
            return new TDateField(AOwner);
        case TFieldType::ftTime:
            return new TTimeField(AOwner);
        case TFieldType::ftDateTime:
            return new TDateTimeField(AOwner);
        case TFieldType::ftTimeStamp:
            return new TSQLTimeStampField(AOwner);
        case TFieldType::ftBytes:
            return new TBytesField(AOwner);
        case TFieldType::ftVarBytes:
            return new TVarBytesField(AOwner);
        case TFieldType::ftBlob:
        case TFieldType::ftParadoxOle:
        case TFieldType::ftDBaseOle:
        case TFieldType::ftTypedBinary:
        case TFieldType::ftOraBlob:
            return new TBlobField(AOwner, DataType);
        case TFieldType::ftMemo:
        case TFieldType::ftFmtMemo:
        case TFieldType::ftOraClob:
            return new TMemoField(AOwner, DataType);
        case TFieldType::ftWideMemo:
            return new TWideMemoField(AOwner);
        case TFieldType::ftGraphic:
            return new TGraphicField(AOwner);
        default:
            DatabaseErrorFmt(SUnknownFieldType, {FieldName});
    }
}

// ---- TFields ----

TField* TFields::FindField(const std::string& FieldName) const {
    // A linear scan ignoring ASCII case. The first field with a matching name wins, and nullptr is
    // returned when none matches.
    for (TField* Field : FList)
        if (SameText(Field->FieldName(), FieldName)) return Field;
    return nullptr;
}

// Unlike FindField, a missing name raises the not-found error, with this list's dataset attached
// to it.
TField* TFields::FieldByName(const std::string& FieldName) const {
    TField* Field = FindField(FieldName);
    if (Field == nullptr) DatabaseErrorFmt(SFieldNotFound, {FieldName}, FDataSet);
    return Field;
}

// Returns the first field with that number, or nullptr when none has it.
TField* TFields::FieldByNumber(int32_t FieldNo) const {
    for (TField* Field : FList)
        if (Field->FieldNo() == FieldNo) return Field;
    return nullptr;
}

// The position of the pointer in the list, or -1 when the list does not hold it.
int TFields::IndexOf(const TField* Field) const {
    auto Found = std::find(FList.begin(), FList.end(), Field);
    return Found == FList.end() ? -1 : static_cast<int>(Found - FList.begin());
}

// The list is cleared and then filled with the field names in list order, inside BeginUpdate and
// EndUpdate. EndUpdate also runs before an exception is rethrown.
void TFields::GetFieldNames(TStrings& List) const {
    List.BeginUpdate();
    try {
        List.Clear();
        for (TField* Field : FList) List.Add(Field->FieldName());
    } catch (...) {
        List.EndUpdate();
        throw;
    }
    List.EndUpdate();
}

// The check passes when no field has the name, ignoring case, or when the one that has it is
// Except. Any other holder raises the duplicate-name error.
void TFields::CheckFieldName(const std::string& FieldName, const TField* Except) const {
    TField* Found = FindField(FieldName);
    if (Found != nullptr && Found != Except)
        DatabaseErrorFmt(SDuplicateFieldName, {FieldName}, FDataSet);
}

// Appends without any check. SetDataSet calls CheckFieldName before it calls Add.
void TFields::Add(TField* Field) { FList.push_back(Field); }

// Removes the first matching entry. A field the list does not hold is ignored.
void TFields::Remove(TField* Field) {
    auto Found = std::find(FList.begin(), FList.end(), Field);
    if (Found != FList.end()) FList.erase(Found);
}

// A field not in the list is ignored. The target position is clamped into 0 to Count-1, then the
// field is erased and inserted there. For A B C D, moving A to 2 gives B C A D, and moving A to 10
// puts it last.
void TFields::SetFieldIndex(TField* Field, int Value) {
    int Current = IndexOf(Field);
    if (Current < 0) return;
    Value = std::clamp(Value, 0, Count() - 1);
    FList.erase(FList.begin() + Current);
    FList.insert(FList.begin() + Value, Field);
}
