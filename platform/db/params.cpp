// SQL parameters and the parameter parser.

#include "platform/db/params.h"

#include <algorithm>
#include <cctype>

#include "platform/db/db_errors.h"
#include "platform/db/fields.h"
#include "platform/os/text.h"

namespace {

// Letters, digits, "_" and the bytes of non-ASCII UTF-8 characters make up a name.
bool IsNameCharacter(char c) {
    // The byte goes through unsigned char because std::isalnum is undefined for negative values
    // other than EOF. Every byte of 0x80 or more counts as a name character, so a UTF-8 letter
    // such as "é" (0xC3 0xA9) stays inside the name.
    unsigned char u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '_' || u >= 0x80;
}

// The field type that belongs to a value assigned without one.
TFieldType DataTypeOfValue(const Variant& Value) {
    TVarType Type = Value.VarType();
    // A byte array is tested before masking, because masking with varTypeMask would drop the array
    // flag and the value would be typed ftSmallint.
    if (Type == (varArray | varByte)) return TFieldType::ftBlob;
    switch (Type & varTypeMask) {
        case varSmallint:
        case varShortInt:
        case varByte:
            // Each type maps to the narrowest field type that holds its range. varWord (0..65535)
            // does not fit a smallint, so it becomes ftInteger, and varLongWord exceeds int32, so
            // it becomes ftLargeint.
            return TFieldType::ftSmallint;
        case varInteger:
        case varWord:
            return TFieldType::ftInteger;
        case varLongWord:
        case varInt64:
            return TFieldType::ftLargeint;
        case varSingle:
        case varDouble:
            return TFieldType::ftFloat;
        case varCurrency:
            return TFieldType::ftCurrency;
        case varDate:
            return TFieldType::ftDateTime;
        case varBoolean:
            return TFieldType::ftBoolean;
        case varString:
            return TFieldType::ftString;
        // Text held as UTF-16 stays wide, so a value read from a wide column loses nothing
        // on its way back to one.
        case varOleStr:
        case varUString:
            return TFieldType::ftWideString;
        default:
            // Types not listed here, empty and null among them, leave the type unknown, so the
            // next SetValue tries again.
            return TFieldType::ftUnknown;
    }
}

}  // namespace

TParam::TParam(TParams* ACollection, TParamType AParamType)
    : FCollection(ACollection), FParamType(AParamType) {}

void TParam::SetValue(const Variant& Value) {
    // The type is taken from the value only while the param has none. After SetValue with an
    // integer, a later SetValue with a string keeps ftInteger. Only an empty value leaves the
    // param unbound; a null one binds it.
    if (FDataType == TFieldType::ftUnknown) FDataType = DataTypeOfValue(Value);
    FData = Value;
    FBound = !Value.IsEmpty();
}

std::string TParam::AsString() const {
    return FData.IsClear() ? std::string() : FData.AsUTF8String();
}
void TParam::SetAsString(const std::string& Value) {
    // The type is set before SetValue, so the explicit type wins over the one DataTypeOfValue
    // would infer.
    FDataType = TFieldType::ftString;
    SetValue(Variant::FromUTF8(Value));
}

// Returns the same UTF-8 text as AsString, whatever the stored form.
std::string TParam::AsWideString() const { return AsString(); }
void TParam::SetAsWideString(const std::string& Value) {
    FDataType = TFieldType::ftWideString;
    // The UTF-8 text is converted to UTF-16, so the variant holds an OLE string that matches
    // ftWideString.
    SetValue(Variant::FromOleStr(Utf8ToWide(Value)));
}

// A clear value reads as 0 without any conversion; the other readers give "", 0, false or an empty
// vector in the same way.
int32_t TParam::AsInteger() const { return FData.IsClear() ? 0 : FData.AsInteger(); }
void TParam::SetAsInteger(int32_t Value) {
    // SetValue(Variant::FromInteger(Value)), the type being set and the value not empty.
    FDataType = TFieldType::ftInteger;
    FData.SetInteger(Value);
    FBound = true;
}

int64_t TParam::AsLargeInt() const { return FData.IsClear() ? 0 : FData.AsInt64(); }
void TParam::SetAsLargeInt(int64_t Value) {
    // SetValue(Variant::FromInt64(Value)), the type being set and the value not empty.
    FDataType = TFieldType::ftLargeint;
    FData.SetInt64(Value);
    FBound = true;
}

double TParam::AsFloat() const { return FData.IsClear() ? 0 : FData.AsDouble(); }
void TParam::SetAsFloat(double Value) {
    FDataType = TFieldType::ftFloat;
    SetValue(Variant::FromDouble(Value));
}

double TParam::AsCurrency() const { return FData.IsClear() ? 0 : FData.AsCurrency(); }
void TParam::SetAsCurrency(double Value) {
    FDataType = TFieldType::ftCurrency;
    SetValue(Variant::FromCurrency(Value));
}

bool TParam::AsBoolean() const { return FData.IsClear() ? false : FData.AsBoolean(); }
void TParam::SetAsBoolean(bool Value) {
    FDataType = TFieldType::ftBoolean;
    SetValue(Variant::FromBoolean(Value));
}

double TParam::AsDateTime() const { return FData.IsClear() ? 0 : FData.AsDateTime(); }
void TParam::SetAsDateTime(double Value) {
    FDataType = TFieldType::ftDateTime;
    SetValue(Variant::FromDate(Value));
}
void TParam::SetAsDate(double Value) {
    FDataType = TFieldType::ftDate;
    SetValue(Variant::FromDate(Value));
}
void TParam::SetAsTime(double Value) {
    FDataType = TFieldType::ftTime;
    SetValue(Variant::FromDate(Value));
}

std::vector<uint8_t> TParam::AsBlob() const {
    if (FData.IsClear()) return {};
    // A byte array is returned as it is; any other value goes through its UTF-8 text, so the
    // string "ab" gives the bytes 0x61 0x62.
    if (FData.VarType() == (varArray | varByte)) return FData.AsBytes();
    std::string Bytes = FData.AsUTF8String();
    return std::vector<uint8_t>(Bytes.begin(), Bytes.end());
}
void TParam::SetAsBlob(const std::vector<uint8_t>& Value) {
    FDataType = TFieldType::ftBlob;
    SetValue(Variant::FromBytes(Value));
}

void TParam::SetAsMemo(const std::string& Value) {
    FDataType = TFieldType::ftMemo;
    SetValue(Variant::FromUTF8(Value));
}

void TParam::SetAsWideMemo(const std::string& Value) {
    // The text stays a UTF-8 variant; only the data type marks it wide.
    FDataType = TFieldType::ftWideMemo;
    SetValue(Variant::FromUTF8(Value));
}

void TParam::AssignField(const TField* Field) {
    if (Field == nullptr) return;
    // The field's type and value are copied first, then the param takes the field's name.
    AssignFieldValue(Field, Field->AsVariant());
    FName = Field->FieldName();
}

void TParam::AssignFieldValue(const TField* Field, const Variant& Value) {
    if (Field == nullptr) return;
    // The field's type always replaces the param's own. A clear value goes through Clear() instead
    // of being copied, and either way the param ends up bound.
    FDataType = Field->DataType();
    if (Value.IsClear())
        Clear();
    else
        FData = Value;
    FBound = true;
}

void TParam::Assign(const TPersistent* Source) {
    // All five members are copied from the other param; its collection is not, so the param stays
    // in its own list. Fields go through AssignField, and anything else goes to the base class.
    if (const auto* Other = dynamic_cast<const TParam*>(Source)) {
        FName = Other->FName;
        FDataType = Other->FDataType;
        FParamType = Other->FParamType;
        FBound = Other->FBound;
        FData = Other->FData;
        return;
    }
    if (const auto* Field = dynamic_cast<const TField*>(Source)) {
        AssignField(Field);
        return;
    }
    TPersistent::Assign(Source);
}

TParam* TParams::CreateParam(TFieldType DataType, const std::string& ParamName,
                             TParamType ParamType) {
    // The list owns the new param. The returned pointer stays valid until the param is removed or
    // the list is reassigned.
    auto Param = std::make_unique<TParam>(this, ParamType);
    Param->SetName(ParamName);
    Param->SetDataType(DataType);
    TParam* Result = Param.get();
    FItems.push_back(std::move(Param));
    return Result;
}

void TParams::AddParam(std::unique_ptr<TParam> Param) { FItems.push_back(std::move(Param)); }

void TParams::RemoveParam(TParam* Param) {
    // Erasing the unique_ptr destroys the param, so any pointer to it dangles afterwards. A
    // pointer that is not in the list is ignored.
    auto Found =
        std::find_if(FItems.begin(), FItems.end(),
                     [Param](const std::unique_ptr<TParam>& Item) { return Item.get() == Param; });
    if (Found != FItems.end()) FItems.erase(Found);
}

TParam* TParams::FindParam(const std::string& Value) const {
    // The first param whose name matches by SameText wins.
    for (const auto& Param : FItems)
        if (SameText(Param->Name(), Value)) return Param.get();
    return nullptr;
}

TParam* TParams::ParamByName(const std::string& Value) const {
    TParam* Param = FindParam(Value);
    // When no param matches, SParameterNotFound is reported with the name and FOwner.
    if (Param == nullptr) DatabaseErrorFmt(DBMessages::SParameterNotFound, {Value}, FOwner);
    return Param;
}

void TParams::Assign(const TPersistent* Source) {
    if (const auto* Other = dynamic_cast<const TParams*>(Source)) {
        // Self-assignment returns early. The copies are built in a separate vector and moved in
        // only at the end, so the current items survive until every copy exists.
        if (Other == this) return;
        std::vector<std::unique_ptr<TParam>> Copies;
        for (const auto& Param : Other->FItems) {
            auto Copy = std::make_unique<TParam>(this);
            Copy->Assign(Param.get());
            Copies.push_back(std::move(Copy));
        }
        FItems = std::move(Copies);
        return;
    }
    TPersistent::Assign(Source);
}

void TParams::AssignValues(const TParams& Value) {
    for (const auto& Source : Value.FItems) {
        TParam* Target = FindParam(Source->Name());
        if (Target == nullptr) continue;
        // The type is set before the value so SetValue infers nothing. Bound is copied last,
        // because SetValue derives it from emptiness alone. Source names with no match here are
        // skipped.
        Target->SetDataType(Source->DataType());
        Target->SetValue(Source->Value());
        Target->SetBound(Source->Bound());
    }
}

bool TParams::IsEqual(const TParams& Value) const {
    if (Count() != Value.Count()) return false;
    for (int i = 0; i < Count(); ++i) {
        const TParam* A = Items(i);
        const TParam* B = Value.Items(i);
        // Params are compared by position. Values must share a VarType, and their contents are
        // compared only when not clear, so two clear values of one type count as equal.
        if (A->Name() != B->Name() || A->DataType() != B->DataType() ||
            A->ParamType() != B->ParamType() || A->Value().VarType() != B->Value().VarType() ||
            (!A->Value().IsClear() && A->Value() != B->Value()))
            return false;
    }
    return true;
}

// Rewrites each :name marker as a positional "?" and copies everything else unchanged. With
// DoCreate, a param is also made for each new name.
std::string TParams::ParseSQL(const std::string& SQL, bool DoCreate) {
    std::string Result;
    Result.reserve(SQL.size());
    size_t i = 0;
    while (i < SQL.size()) {
        char c = SQL[i];
        if (c == '\'' || c == '"') {
            // Quoted text goes through untouched, up to its closing quote (a doubled quote
            // closes and reopens, which keeps the text the same).
            size_t End = SQL.find(c, i + 1);
            // An unclosed quote copies the rest of the text as it is. For "a 'b", i is 2, End
            // becomes 3, and the loop ends.
            if (End == std::string::npos) End = SQL.size() - 1;
            Result.append(SQL, i, End - i + 1);
            i = End + 1;
            continue;
        }
        if (c != ':') {
            Result += c;
            ++i;
            continue;
        }
        // "::" gives one literal colon and no parameter.
        if (i + 1 < SQL.size() && SQL[i + 1] == ':') {
            Result += ':';
            i += 2;
            continue;
        }
        std::string Name;
        size_t Next = i + 1;
        // A quoted name such as :"my name" takes the text between the quotes. An unclosed one
        // copies the rest verbatim and stops parsing.
        if (Next < SQL.size() && SQL[Next] == '"') {
            size_t End = SQL.find('"', Next + 1);
            if (End == std::string::npos) {
                Result.append(SQL, i, std::string::npos);
                break;
            }
            Name = SQL.substr(Next + 1, End - Next - 1);
            Next = End + 1;
        } else {
            while (Next < SQL.size() && IsNameCharacter(SQL[Next])) ++Next;
            Name = SQL.substr(i + 1, Next - i - 1);
        }
        // Cases such as ": " or ":)" land here.
        if (Name.empty()) {
            // A colon that names nothing stays as it is.
            Result += c;
            ++i;
            continue;
        }
        // A repeated name gets one param, but each of its occurrences still becomes a "?". The new
        // param is untyped, so its first SetValue picks the type.
        if (DoCreate && FindParam(Name) == nullptr)
            CreateParam(TFieldType::ftUnknown, Name, TParamType::ptUnknown);
        Result += '?';
        i = Next;
    }
    return Result;
}
