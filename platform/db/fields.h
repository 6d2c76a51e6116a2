// Field objects: one TField per column of a dataset (data fields) or per value the
// application computes (calculated and lookup fields), with one class per field type and
// the As... accessors. A field reads and writes its value through its dataset in the
// type's native form (GetData/SetData); the As... accessors convert. Texts are UTF-8;
// booleans read "True" and "False"; a null value reads as 0, "" or False.
// Native forms: string: ANSI bytes and a zero (Size + 1); wide string: UTF-16 code units
// and a zero ((Size + 1) x 2); smallint, word 2 bytes; integer, autoinc 4; largeint 8;
// float, currency an 8-byte double; boolean 2 bytes (0 false); date: 32-bit days since
// 0001-01-01 (day 1); time: 32-bit milliseconds; date-time: double milliseconds since
// 0001-01-01; time stamp: TSQLTimeStamp; bytes: Size bytes; varbytes: 16-bit length and
// Size bytes; BLOB fields keep nothing in the record and go through BLOB streams.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/component.h"
#include "platform/db/db_types.h"
#include "platform/db/variant.h"

class TDataSet;
class TStream;
class TStrings;
class TField;

using TFieldNotifyEvent = std::function<void(TField* Sender)>;

class TField : public TComponent {
public:
    TField(TComponent* AOwner, TFieldType ADataType, int32_t ASize = 0);
    ~TField() override;

    TDataSet* DataSet() const { return FDataSet; }
    // Binds the field to a dataset (nullptr unbinds); the dataset must be closed.
    void SetDataSet(TDataSet* ADataSet);

    const std::string& FieldName() const { return FFieldName; }
    void SetFieldName(const std::string& Value);
    const std::string& DisplayLabel() const { return FDisplayLabel; }
    void SetDisplayLabel(const std::string& Value) { FDisplayLabel = Value; }
    // The label, or the field name when there is none; messages name fields by it.
    std::string DisplayName() const;

    TFieldKind FieldKind() const { return FFieldKind; }
    void SetFieldKind(TFieldKind Value);
    bool Calculated() const { return FFieldKind == TFieldKind::fkCalculated; }
    bool Lookup() const { return FFieldKind == TFieldKind::fkLookup; }
    // 1-based number among the dataset's data fields; -1 for calculated and lookup fields,
    // 0 while unbound.
    int32_t FieldNo() const { return FFieldNo; }
    TFieldType DataType() const { return FDataType; }
    int32_t Size() const { return FSize; }
    void SetSize(int32_t Value);
    // Bytes of the native value.
    virtual int32_t DataSize() const = 0;
    // Where the field's presence byte lies in the calculated-field area of a record buffer.
    int32_t Offset() const { return FOffset; }
    // Position in the dataset's field list.
    int Index() const;
    void SetIndex(int Value);

    bool Required() const { return FRequired; }
    void SetRequired(bool Value) { FRequired = Value; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value) { FReadOnly = Value; }
    bool Visible() const { return FVisible; }
    void SetVisible(bool Value) { FVisible = Value; }
    // Writable now: not read-only, bound to a dataset that can modify, a data or computed
    // field.
    bool CanModify() const;
    bool IsIndexField() const;

    // Lookup fields: the value of LookupResultField in LookupDataSet for the record whose
    // LookupKeyFields equal this dataset's KeyFields.
    const std::string& KeyFields() const { return FKeyFields; }
    void SetKeyFields(const std::string& Value) { FKeyFields = Value; }
    TDataSet* LookupDataSet() const { return FLookupDataSet; }
    void SetLookupDataSet(TDataSet* Value);
    const std::string& LookupKeyFields() const { return FLookupKeyFields; }
    void SetLookupKeyFields(const std::string& Value) { FLookupKeyFields = Value; }
    const std::string& LookupResultField() const { return FLookupResultField; }
    void SetLookupResultField(const std::string& Value) { FLookupResultField = Value; }

    // Reads the value into Buffer (nullptr: only asks whether there is one); false for null.
    // Native form by default, else the form the accessors use (a TDateTime for date and time
    // fields), converted by the dataset.
    bool GetData(void* Buffer, bool NativeFormat = true) const;
    // Writes the value from Buffer; nullptr makes the field null.
    void SetData(const void* Buffer, bool NativeFormat = true);
    virtual bool IsNull() const;
    void Clear() { SetData(nullptr); }

    virtual std::string AsString() const;
    virtual void SetAsString(const std::string& Value);
    virtual int32_t AsInteger() const;
    virtual void SetAsInteger(int32_t Value);
    virtual int64_t AsLargeInt() const;
    virtual void SetAsLargeInt(int64_t Value);
    virtual double AsFloat() const;
    virtual void SetAsFloat(double Value);
    virtual double AsCurrency() const { return AsFloat(); }
    virtual void SetAsCurrency(double Value) { SetAsFloat(Value); }
    virtual bool AsBoolean() const;
    virtual void SetAsBoolean(bool Value);
    virtual double AsDateTime() const;
    virtual void SetAsDateTime(double Value);
    virtual std::vector<uint8_t> AsBytes() const;
    virtual void SetAsBytes(const std::vector<uint8_t>& Value);
    virtual Variant AsVariant() const;
    virtual void SetAsVariant(const Variant& Value);
    Variant Value() const { return AsVariant(); }
    void SetValue(const Variant& Value) { SetAsVariant(Value); }
    // The value as it was before the edit (the dataset's old-value buffer) and as it is now.
    Variant OldValue() const;
    Variant NewValue() const;
    // Assigns a constant: empty and null clear the field.
    void AssignValue(const Variant& Value) { SetAsVariant(Value); }
    // Takes the value of another field; nullptr clears.
    void Assign(const TPersistent* Source) override;

    std::string Text() const { return AsString(); }
    void SetText(const std::string& Value) { SetAsString(Value); }
    std::string DisplayText() const { return AsString(); }

    // Runs OnValidate with the value about to be written (the field reads it meanwhile).
    void Validate(const void* Buffer);
    // Runs OnChange.
    void Change();
    // Asks linked controls to focus the field.
    void FocusControl();

    TFieldNotifyEvent OnChange;
    TFieldNotifyEvent OnValidate;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;
    [[noreturn]] void AccessError(const char* TypeName) const;
    void CheckInactive() const;
    // The native value into a buffer of DataSize bytes; false (buffer zeroed) for null.
    bool ReadNative(std::vector<uint8_t>& Buffer) const;
    void SetDataType(TFieldType Value) { FDataType = Value; }

private:
    friend class TDataSet;
    friend class TFields;

    TDataSet* FDataSet = nullptr;
    std::string FFieldName;
    std::string FDisplayLabel;
    TFieldKind FFieldKind = TFieldKind::fkData;
    int32_t FFieldNo = 0;
    TFieldType FDataType;
    int32_t FSize;
    int32_t FOffset = 0;
    bool FRequired = false;
    bool FReadOnly = false;
    bool FVisible = true;
    bool FValidating = false;
    const void* FValueBuffer = nullptr;
    std::string FKeyFields;
    TDataSet* FLookupDataSet = nullptr;
    std::string FLookupKeyFields;
    std::string FLookupResultField;
};

// ANSI text of at most Size characters (ftString, ftFixedChar).
class TStringField : public TField {
public:
    explicit TStringField(TComponent* AOwner, TFieldType ADataType = TFieldType::ftString);
    int32_t DataSize() const override { return Size() + 1; }
    std::string AsString() const override;
    void SetAsString(const std::string& Value) override;  // cut to Size bytes of the code page
    int32_t AsInteger() const override;
    void SetAsInteger(int32_t Value) override;
    int64_t AsLargeInt() const override;
    void SetAsLargeInt(int64_t Value) override;
    double AsFloat() const override;
    void SetAsFloat(double Value) override;
    bool AsBoolean() const override;
    void SetAsBoolean(bool Value) override;
    double AsDateTime() const override;
    void SetAsDateTime(double Value) override;
    Variant AsVariant() const override;
    void SetAsVariant(const Variant& Value) override;
};

// A GUID in braced text, 38 characters.
class TGuidField : public TStringField {
public:
    explicit TGuidField(TComponent* AOwner);
};

// UTF-16 text of at most Size code units (ftWideString, ftFixedWideChar).
class TWideStringField : public TStringField {
public:
    explicit TWideStringField(TComponent* AOwner, TFieldType ADataType = TFieldType::ftWideString);
    int32_t DataSize() const override { return (Size() + 1) * 2; }
    std::string AsString() const override;
    void SetAsString(const std::string& Value) override;  // cut to Size code units
    Variant AsVariant() const override;
};

// Whole numbers of the widths of their types (ftInteger, ftSmallint, ftWord, ftAutoInc);
// a value outside the type's range raises the layer's range error.
class TIntegerField : public TField {
public:
    explicit TIntegerField(TComponent* AOwner, TFieldType ADataType = TFieldType::ftInteger);
    int32_t DataSize() const override;
    std::string AsString() const override;
    void SetAsString(const std::string& Value) override;
    int32_t AsInteger() const override;
    void SetAsInteger(int32_t Value) override;
    int64_t AsLargeInt() const override { return AsInteger(); }
    void SetAsLargeInt(int64_t Value) override;
    double AsFloat() const override { return AsInteger(); }
    void SetAsFloat(double Value) override;
    Variant AsVariant() const override;
    void SetAsVariant(const Variant& Value) override;

protected:
    int64_t FMinRange;
    int64_t FMaxRange;
};

class TSmallintField : public TIntegerField {
public:
    explicit TSmallintField(TComponent* AOwner);
};

class TWordField : public TIntegerField {
public:
    explicit TWordField(TComponent* AOwner);
};

class TAutoIncField : public TIntegerField {
public:
    explicit TAutoIncField(TComponent* AOwner);
};

class TLargeintField : public TField {
public:
    explicit TLargeintField(TComponent* AOwner);
    int32_t DataSize() const override { return 8; }
    std::string AsString() const override;
    void SetAsString(const std::string& Value) override;
    int32_t AsInteger() const override;
    void SetAsInteger(int32_t Value) override { SetAsLargeInt(Value); }
    int64_t AsLargeInt() const override;
    void SetAsLargeInt(int64_t Value) override;
    double AsFloat() const override { return static_cast<double>(AsLargeInt()); }
    void SetAsFloat(double Value) override;
    Variant AsVariant() const override;
    void SetAsVariant(const Variant& Value) override;
};

// An 8-byte double (ftFloat; ftCurrency in TCurrencyField).
class TFloatField : public TField {
public:
    explicit TFloatField(TComponent* AOwner, TFieldType ADataType = TFieldType::ftFloat);
    int32_t DataSize() const override { return 8; }
    std::string AsString() const override;
    void SetAsString(const std::string& Value) override;
    int32_t AsInteger() const override;
    void SetAsInteger(int32_t Value) override { SetAsFloat(Value); }
    int64_t AsLargeInt() const override;
    void SetAsLargeInt(int64_t Value) override { SetAsFloat(static_cast<double>(Value)); }
    double AsFloat() const override;
    void SetAsFloat(double Value) override;
    Variant AsVariant() const override;
    void SetAsVariant(const Variant& Value) override;
};

class TCurrencyField : public TFloatField {
public:
    explicit TCurrencyField(TComponent* AOwner);
    Variant AsVariant() const override;
};

class TBooleanField : public TField {
public:
    explicit TBooleanField(TComponent* AOwner);
    int32_t DataSize() const override { return 2; }
    // "True" or "False"; a null field reads "".
    std::string AsString() const override;
    // The start of "False" or "True" in any case; "" clears; anything else raises
    // "'%s' is not a valid boolean value".
    void SetAsString(const std::string& Value) override;
    bool AsBoolean() const override;
    void SetAsBoolean(bool Value) override;
    Variant AsVariant() const override;
    void SetAsVariant(const Variant& Value) override;
};

// ftDateTime; TDateField (ftDate) and TTimeField (ftTime) narrow it. The accessors use
// TDateTime numbers; texts follow the format settings.
class TDateTimeField : public TField {
public:
    explicit TDateTimeField(TComponent* AOwner, TFieldType ADataType = TFieldType::ftDateTime);
    int32_t DataSize() const override;
    std::string AsString() const override;
    void SetAsString(const std::string& Value) override;
    double AsFloat() const override { return AsDateTime(); }
    void SetAsFloat(double Value) override { SetAsDateTime(Value); }
    double AsDateTime() const override;
    void SetAsDateTime(double Value) override;
    Variant AsVariant() const override;
    void SetAsVariant(const Variant& Value) override;
};

class TDateField : public TDateTimeField {
public:
    explicit TDateField(TComponent* AOwner);
};

class TTimeField : public TDateTimeField {
public:
    explicit TTimeField(TComponent* AOwner);
};

class TSQLTimeStampField : public TField {
public:
    explicit TSQLTimeStampField(TComponent* AOwner);
    int32_t DataSize() const override { return static_cast<int32_t>(sizeof(TSQLTimeStamp)); }
    TSQLTimeStamp AsSQLTimeStamp() const;
    void SetAsSQLTimeStamp(const TSQLTimeStamp& Value);
    std::string AsString() const override;
    void SetAsString(const std::string& Value) override;
    double AsFloat() const override { return AsDateTime(); }
    void SetAsFloat(double Value) override { SetAsDateTime(Value); }
    double AsDateTime() const override;
    void SetAsDateTime(double Value) override;
    Variant AsVariant() const override;
    void SetAsVariant(const Variant& Value) override;
};

// Fixed-length bytes (ftBytes); TVarBytesField holds up to Size bytes (ftVarBytes).
class TBytesField : public TField {
public:
    explicit TBytesField(TComponent* AOwner, TFieldType ADataType = TFieldType::ftBytes);
    int32_t DataSize() const override { return Size(); }
    std::string AsString() const override;  // the bytes as they are
    void SetAsString(const std::string& Value) override;
    std::vector<uint8_t> AsBytes() const override;
    void SetAsBytes(const std::vector<uint8_t>& Value) override;
    Variant AsVariant() const override;
    void SetAsVariant(const Variant& Value) override;
};

class TVarBytesField : public TBytesField {
public:
    explicit TVarBytesField(TComponent* AOwner);
    int32_t DataSize() const override { return Size() + 2; }
    std::vector<uint8_t> AsBytes() const override;
    void SetAsBytes(const std::vector<uint8_t>& Value) override;
};

// Binary large objects (ftBlob, ftGraphic, ...), read and written whole through the
// dataset's BLOB streams. TMemoField holds ANSI text (ftMemo, ftFmtMemo), TWideMemoField
// UTF-16 text (ftWideMemo); their AsString converts, a plain BLOB's gives the bytes.
class TBlobField : public TField {
public:
    explicit TBlobField(TComponent* AOwner, TFieldType ADataType = TFieldType::ftBlob);
    int32_t DataSize() const override { return 0; }
    int64_t BlobSize() const;
    std::string AsString() const override;
    void SetAsString(const std::string& Value) override;
    std::vector<uint8_t> AsBytes() const override;
    void SetAsBytes(const std::vector<uint8_t>& Value) override;
    Variant AsVariant() const override;
    void SetAsVariant(const Variant& Value) override;
    void LoadFromStream(TStream& Stream);
    void SaveToStream(TStream& Stream) const;
    // The BLOB was written since the record was read.
    bool Modified() const { return FModified; }
    void SetModified(bool Value) { FModified = Value; }

protected:
    std::string ReadAll() const;
    void WriteAll(const std::string& Bytes);

private:
    bool FModified = false;
};

class TMemoField : public TBlobField {
public:
    explicit TMemoField(TComponent* AOwner, TFieldType ADataType = TFieldType::ftMemo);
    std::string AsString() const override;
    void SetAsString(const std::string& Value) override;
    Variant AsVariant() const override;
};

class TWideMemoField : public TBlobField {
public:
    explicit TWideMemoField(TComponent* AOwner);
    std::string AsString() const override;
    void SetAsString(const std::string& Value) override;
    Variant AsVariant() const override;
};

class TGraphicField : public TBlobField {
public:
    explicit TGraphicField(TComponent* AOwner);
};

// A new field object of the class for DataType; raises "Field '%s' is of an unknown type"
// for a type without one.
TField* CreateFieldOfType(TComponent* AOwner, TFieldType DataType, const std::string& FieldName);

// The fields of a dataset, in order. The list does not own them: default fields belong to
// the dataset, persistent ones to their owner; a field leaves the list when it goes.
class TFields {
public:
    explicit TFields(TDataSet* ADataSet) : FDataSet(ADataSet) {}

    TDataSet* DataSet() const { return FDataSet; }
    int Count() const { return static_cast<int>(FList.size()); }
    // REQUIRES: 0 <= Index < Count().
    TField* Fields(int Index) const { return FList.at(static_cast<size_t>(Index)); }
    TField* operator[](int Index) const { return Fields(Index); }
    // Ignoring ASCII case; nullptr when absent.
    TField* FindField(const std::string& FieldName) const;
    // Raises the layer's "Field '%s' not found" (with the dataset's name) when absent.
    TField* FieldByName(const std::string& FieldName) const;
    TField* FieldByNumber(int32_t FieldNo) const;
    int IndexOf(const TField* Field) const;
    void GetFieldNames(TStrings& List) const;

    // Raises "Duplicate field name '%s'" when another field has the name.
    void CheckFieldName(const std::string& FieldName, const TField* Except = nullptr) const;
    void Add(TField* Field);
    void Remove(TField* Field);
    void Clear() { FList.clear(); }
    void SetFieldIndex(TField* Field, int Value);

private:
    TDataSet* FDataSet;
    std::vector<TField*> FList;
};
