// Parameters of SQL texts: TParam (name, field type, kind, value, bound flag) and the
// collection TParams with the SQL parameter parser. A parameter is ":name" outside quoted
// text ('...' or "..."); ":" followed by a double-quoted name names one with any
// characters; "::" is an escaped colon and names nothing. The parser answers the text with
// each parameter replaced by "?" and "::" by ":", and can create one parameter per name
// (first occurrence order; names compare ignoring ASCII case).
// Texts are UTF-8 on this side and held as UTF-16 in the value; the data type decides how
// the engine stores them: ftString narrows to the ANSI code page (a character it lacks
// becomes "?"), ftWideString keeps every character, so wide columns take wide parameters.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/component.h"
#include "platform/db/db_types.h"
#include "platform/db/variant.h"

class TField;
class TParams;

class TParam : public TPersistent {
public:
    explicit TParam(TParams* ACollection, TParamType AParamType = TParamType::ptUnknown);

    TParams* Collection() const { return FCollection; }
    const std::string& Name() const { return FName; }
    void SetName(const std::string& Value) { FName = Value; }
    TFieldType DataType() const { return FDataType; }
    void SetDataType(TFieldType Value) { FDataType = Value; }
    TParamType ParamType() const { return FParamType; }
    void SetParamType(TParamType Value) { FParamType = Value; }
    // A value was given (set by every value assignment; the owner may clear it).
    bool Bound() const { return FBound; }
    void SetBound(bool Value) { FBound = Value; }

    // Setting a value binds the parameter; an unknown data type takes the value's (UTF-16
    // texts give ftWideString, ANSI texts ftString).
    const Variant& Value() const { return FData; }
    void SetValue(const Variant& Value);
    bool IsNull() const { return FData.IsClear(); }
    // The value becomes null (the type stays).
    void Clear() { FData = Variant::Null(); }

    // Typed access; each setter also sets the data type.
    std::string AsString() const;
    void SetAsString(const std::string& Value);  // ftString
    // The text as UTF-8; set, it is typed ftWideString and held as a WideString (UTF-16).
    std::string AsWideString() const;
    void SetAsWideString(const std::string& Value);  // ftWideString
    int32_t AsInteger() const;
    void SetAsInteger(int32_t Value);  // ftInteger
    int64_t AsLargeInt() const;
    void SetAsLargeInt(int64_t Value);  // ftLargeint
    double AsFloat() const;
    void SetAsFloat(double Value);  // ftFloat
    double AsCurrency() const;
    void SetAsCurrency(double Value);  // ftCurrency
    bool AsBoolean() const;
    void SetAsBoolean(bool Value);  // ftBoolean
    double AsDateTime() const;
    void SetAsDateTime(double Value);  // ftDateTime
    void SetAsDate(double Value);      // ftDate
    void SetAsTime(double Value);      // ftTime
    std::vector<uint8_t> AsBlob() const;
    void SetAsBlob(const std::vector<uint8_t>& Value);  // ftBlob
    void SetAsMemo(const std::string& Value);           // ftMemo
    void SetAsWideMemo(const std::string& Value);       // ftWideMemo

    // Takes the field's name, type and value.
    void AssignField(const TField* Field);
    // Takes the field's type and the given value; binds the parameter.
    void AssignFieldValue(const TField* Field, const Variant& Value);
    // Copies another parameter (or takes a field, as AssignField).
    void Assign(const TPersistent* Source) override;

private:
    TParams* FCollection;
    std::string FName;
    TFieldType FDataType = TFieldType::ftUnknown;
    TParamType FParamType;
    bool FBound = false;
    Variant FData;
};

class TParams : public TPersistent {
public:
    // Owner names the collection's errors (a dataset), may be nullptr.
    explicit TParams(TComponent* AOwner = nullptr) : FOwner(AOwner) {}

    TComponent* Owner() const { return FOwner; }
    int Count() const { return static_cast<int>(FItems.size()); }
    // REQUIRES: 0 <= Index < Count().
    TParam* Items(int Index) const { return FItems.at(static_cast<size_t>(Index)).get(); }
    TParam* operator[](int Index) const { return Items(Index); }

    TParam* CreateParam(TFieldType DataType, const std::string& ParamName, TParamType ParamType);
    void AddParam(std::unique_ptr<TParam> Param);
    void RemoveParam(TParam* Param);
    void Clear() { FItems.clear(); }
    // Ignoring ASCII case; nullptr when absent.
    TParam* FindParam(const std::string& Value) const;
    // Raises the layer's "Parameter '%s' not found" when absent.
    TParam* ParamByName(const std::string& Value) const;
    // Copies every parameter of another collection.
    void Assign(const TPersistent* Source) override;
    // Copies the values (and types) of the parameters of Value into those of the same names.
    void AssignValues(const TParams& Value);
    // Same names, types and values in the same order.
    bool IsEqual(const TParams& Value) const;

    // Parses SQL (see above); with DoCreate the collection gets a parameter for each new name.
    std::string ParseSQL(const std::string& SQL, bool DoCreate);

private:
    TComponent* FOwner;
    std::vector<std::unique_ptr<TParam>> FItems;
};
