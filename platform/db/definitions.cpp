// Field and index definitions of a dataset.

#include "platform/db/definitions.h"

#include <algorithm>
#include <cctype>

#include "platform/db/dataset.h"
#include "platform/db/db_errors.h"
#include "platform/db/fields.h"

namespace {

// Maps each byte through toupper, cast to unsigned char so that bytes above 127 are valid input.
std::string UpperAscii(const std::string& Text) {
    std::string Result = Text;
    for (char& c : Result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return Result;
}

// A field list without blanks around its names, "," read as ";", upper-cased.
std::string NormalisedFieldList(const std::string& Fields) {
    std::string Result;
    std::string Name;
    // Flush trims the collected name of spaces (only spaces), upper-cases it, appends it and
    // empties the buffer.
    auto Flush = [&]() {
        size_t First = Name.find_first_not_of(' ');
        size_t Last = Name.find_last_not_of(' ');
        // The separator goes in even when the name is empty. For example, "A,,B" becomes "A;;B",
        // and a leading empty name leaves nothing (",A" gives "A").
        if (!Result.empty()) Result += ';';
        // When First is npos, the name was empty or all spaces, so nothing follows the separator.
        if (First != std::string::npos) Result += UpperAscii(Name.substr(First, Last - First + 1));
        Name.clear();
    };
    for (char c : Fields) {
        if (c == ';' || c == ',')
            Flush();
        else
            Name += c;
    }
    // The last name has no separator after it, so it is flushed here; empty input gives "".
    Flush();
    return Result;
}

}  // namespace

// Loads the definitions from the dataset at most once, until FUpdated is cleared; without a
// dataset it does nothing.
void TDefCollection::Update() {
    if (FDataSet == nullptr || FUpdated) return;
    // Marked first, so that a fill which asks for the list again does not start over.
    FUpdated = true;
    // Changed tells the dataset only while FInternalUpdate is 0. This bracket keeps the fill's own
    // additions from reaching DefinitionsChanged.
    BeginInternalUpdate();
    try {
        LoadFromDataSet();
    } catch (...) {
        EndInternalUpdate();
        FUpdated = false;
        throw;
    }
    EndInternalUpdate();
}

void TDefCollection::Changed() {
    NoteChange();
    // NoteChange runs on every change; the dataset hears of it only outside internal updates.
    if (FInternalUpdate == 0 && FDataSet != nullptr) FDataSet->DefinitionsChanged(this);
}

// Errors raised by the definitions carry the dataset's name as their prefix, when it has one.
const TComponent* TDefCollection::ErrorComponent() const { return FDataSet; }

TFieldDef::TFieldDef(TFieldDefs* AOwner, const std::string& AName, TFieldType ADataType,
                     int32_t ASize, bool ARequired, int32_t AFieldNo)
    : FCollection(AOwner),
      FName(AName),
      FDataType(ADataType),
      FSize(ASize),
      FRequired(ARequired),
      FFieldNo(AFieldNo) {}

// Each setter stores the value and calls Changed even if nothing changed; a def outside a
// collection just stores it.
void TFieldDef::SetName(const std::string& Value) {
    FName = Value;
    if (FCollection) FCollection->Changed();
}

void TFieldDef::SetDataType(TFieldType Value) {
    FDataType = Value;
    if (FCollection) FCollection->Changed();
}

void TFieldDef::SetSize(int32_t Value) {
    FSize = Value;
    if (FCollection) FCollection->Changed();
}

void TFieldDef::SetRequired(bool Value) {
    FRequired = Value;
    if (FCollection) FCollection->Changed();
}

// Unlike the other setters, this one skips an unchanged value and calls only NoteChange, so
// numbering never reaches DefinitionsChanged.
void TFieldDef::SetFieldNo(int32_t Value) {
    if (Value == FFieldNo) return;
    FFieldNo = Value;
    if (FCollection) FCollection->NoteChange();
}

// Finds the def's position by identity, with a linear scan; it returns -1 when the def has no
// collection or is not in it.
int TFieldDef::Index() const {
    if (FCollection == nullptr) return -1;
    for (int i = 0; i < FCollection->Count(); ++i)
        if (FCollection->Items(i) == this) return i;
    return -1;
}

TField* TFieldDef::CreateField(TComponent* Owner) const {
    TField* Field = CreateFieldOfType(Owner, FDataType, FName);
    try {
        // Guid fields keep the size they were created with, as does any def whose FSize is 0.
        if (FDataType != TFieldType::ftGuid && FSize != 0) Field->SetSize(FSize);
        Field->SetFieldName(FName);
        Field->SetRequired(FRequired);
        if (FCollection != nullptr && FCollection->DataSet() != nullptr)
            Field->SetDataSet(FCollection->DataSet());
    } catch (...) {
        delete Field;
        throw;
    }
    return Field;
}

// Copies the four described properties but not FFieldNo or the collection, then calls Changed
// once.
void TFieldDef::Assign(const TPersistent* Source) {
    if (const auto* Other = dynamic_cast<const TFieldDef*>(Source)) {
        FName = Other->FName;
        FDataType = Other->FDataType;
        FSize = Other->FSize;
        FRequired = Other->FRequired;
        if (FCollection) FCollection->Changed();
        return;
    }
    TPersistent::Assign(Source);
}

TFieldDef* TFieldDefs::Add(const std::string& Name, TFieldType DataType, int32_t Size,
                           bool Required) {
    // The duplicate check ignores case, so adding "id" beside "ID" raises SDuplicateFieldName.
    // Unnamed defs may repeat.
    if (!Name.empty() && IndexOf(Name) >= 0)
        DatabaseErrorFmt(DBMessages::SDuplicateFieldName, {Name}, ErrorComponent());
    FItems.push_back(
        std::make_unique<TFieldDef>(this, Name, DataType, Size, Required, Count() + 1));
    Changed();
    return FItems.back().get();
}

TFieldDef* TFieldDefs::AddFieldDef() { return Add("", TFieldType::ftUnknown); }

void TFieldDefs::Delete(int Index) {
    // Index must lie in 0 to Count()-1. The remaining defs keep their field numbers.
    FItems.erase(FItems.begin() + Index);
    Changed();
}

void TFieldDefs::Clear() {
    // Clearing an empty list sends no change notice.
    if (FItems.empty()) return;
    FItems.clear();
    Changed();
}

int TFieldDefs::IndexOf(const std::string& Name) const {
    for (int i = 0; i < Count(); ++i)
        if (SameText(FItems[static_cast<size_t>(i)]->Name(), Name)) return i;
    return -1;
}

TFieldDef* TFieldDefs::FindDef(const std::string& Name) const {
    int Index = IndexOf(Name);
    return Index < 0 ? nullptr : Items(Index);
}

TFieldDef* TFieldDefs::Find(const std::string& Name) const {
    TFieldDef* Def = FindDef(Name);
    // Where FindDef returns null, Find raises SFieldNotFound instead.
    if (Def == nullptr) DatabaseErrorFmt(DBMessages::SFieldNotFound, {Name}, ErrorComponent());
    return Def;
}

void TFieldDefs::Assign(const TPersistent* Source) {
    if (const auto* Other = dynamic_cast<const TFieldDefs*>(Source)) {
        // Self-assignment returns early; clearing first would destroy the very items being copied.
        if (Other == this) return;
        FItems.clear();
        for (const auto& Def : Other->FItems)
            FItems.push_back(std::make_unique<TFieldDef>(
                this, Def->Name(), Def->DataType(), Def->Size(), Def->Required(), Count() + 1));
        Changed();
        return;
    }
    TPersistent::Assign(Source);
}

// Update calls this only after checking that FDataSet is set.
void TFieldDefs::LoadFromDataSet() { DataSet()->LoadFieldDefs(); }

TIndexDef::TIndexDef(TIndexDefs* AOwner, const std::string& AName, const std::string& AFields,
                     TIndexOptions AOptions)
    : FCollection(AOwner), FName(AName), FFields(AFields), FOptions(AOptions) {}

void TIndexDef::SetName(const std::string& Value) {
    FName = Value;
    if (FCollection) FCollection->Changed();
}

void TIndexDef::SetFields(const std::string& Value) {
    FFields = Value;
    if (FCollection) FCollection->Changed();
}

void TIndexDef::SetDescFields(const std::string& Value) {
    FDescFields = Value;
    if (FCollection) FCollection->Changed();
}

void TIndexDef::SetCaseInsFields(const std::string& Value) {
    FCaseInsFields = Value;
    if (FCollection) FCollection->Changed();
}

void TIndexDef::SetExpression(const std::string& Value) {
    FExpression = Value;
    if (FCollection) FCollection->Changed();
}

void TIndexDef::SetOptions(TIndexOptions Value) {
    FOptions = Value;
    if (FCollection) FCollection->Changed();
}

int TIndexDef::Index() const {
    if (FCollection == nullptr) return -1;
    for (int i = 0; i < FCollection->Count(); ++i)
        if (FCollection->Items(i) == this) return i;
    return -1;
}

void TIndexDef::Assign(const TPersistent* Source) {
    if (const auto* Other = dynamic_cast<const TIndexDef*>(Source)) {
        FName = Other->FName;
        FFields = Other->FFields;
        FDescFields = Other->FDescFields;
        FCaseInsFields = Other->FCaseInsFields;
        FExpression = Other->FExpression;
        FOptions = Other->FOptions;
        if (FCollection) FCollection->Changed();
        return;
    }
    TPersistent::Assign(Source);
}

TIndexDef* TIndexDefs::Add(const std::string& Name, const std::string& Fields,
                           TIndexOptions Options) {
    // Index names are not checked for duplicates; IndexOf then finds the first one.
    FItems.push_back(std::make_unique<TIndexDef>(this, Name, Fields, Options));
    Changed();
    return FItems.back().get();
}

TIndexDef* TIndexDefs::AddIndexDef() { return Add("", "", TIndexOptions{}); }

void TIndexDefs::Delete(int Index) {
    FItems.erase(FItems.begin() + Index);
    Changed();
}

void TIndexDefs::Clear() {
    if (FItems.empty()) return;
    FItems.clear();
    Changed();
}

int TIndexDefs::IndexOf(const std::string& Name) const {
    for (int i = 0; i < Count(); ++i)
        if (SameText(FItems[static_cast<size_t>(i)]->Name(), Name)) return i;
    return -1;
}

TIndexDef* TIndexDefs::Find(const std::string& Name) const {
    int Index = IndexOf(Name);
    // DatabaseErrorFmt does not return, so Items(-1) is never reached.
    if (Index < 0) DatabaseErrorFmt(DBMessages::SIndexNotFound, {Name}, ErrorComponent());
    return Items(Index);
}

TIndexDef* TIndexDefs::GetIndexForFields(const std::string& Fields, bool CaseInsensitive) const {
    // Both sides are normalised, so "name, city" and "NAME;City" compare equal.
    std::string Wanted = NormalisedFieldList(Fields);
    // Descending and expression indexes never qualify. A case-insensitive request also needs
    // ixCaseInsensitive; a case-sensitive request accepts either.
    auto Usable = [CaseInsensitive](const TIndexDef& Def) {
        TIndexOptions Options = Def.Options();
        return !Options.Contains(TIndexOption::ixDescending) &&
               !Options.Contains(TIndexOption::ixExpression) &&
               (!CaseInsensitive || Options.Contains(TIndexOption::ixCaseInsensitive));
    };
    // The first pass looks for an exact field list, and only then does the second pass accept a
    // longer index that starts with it.
    for (const auto& Def : FItems)
        if (Usable(*Def) && NormalisedFieldList(Def->Fields()) == Wanted) return Def.get();
    for (const auto& Def : FItems) {
        std::string Have = NormalisedFieldList(Def->Fields());
        // The ';' check lets "NAME;CITY;ZIP" serve a request for "NAME;CITY" but keeps "NAMES"
        // from serving "NAME".
        if (Usable(*Def) && Have.size() > Wanted.size() &&
            Have.compare(0, Wanted.size(), Wanted) == 0 && Have[Wanted.size()] == ';')
            return Def.get();
    }
    return nullptr;
}

TIndexDef* TIndexDefs::FindIndexForFields(const std::string& Fields) const {
    TIndexDef* Def = GetIndexForFields(Fields, false);
    // The search is always case-sensitive, and the message shows the caller's text unnormalised.
    if (Def == nullptr) DatabaseErrorFmt(DBMessages::SNoIndexForFields, {Fields}, ErrorComponent());
    return Def;
}

void TIndexDefs::Assign(const TPersistent* Source) {
    if (const auto* Other = dynamic_cast<const TIndexDefs*>(Source)) {
        if (Other == this) return;
        FItems.clear();
        for (const auto& Def : Other->FItems) {
            // Each copy is made empty and then filled by TIndexDef::Assign, which also copies
            // DescFields, CaseInsFields and Expression. The bracket keeps that Assign's Changed
            // from reaching the dataset for every item.
            auto Copy = std::make_unique<TIndexDef>(this, "", "", TIndexOptions{});
            BeginInternalUpdate();
            Copy->Assign(Def.get());
            EndInternalUpdate();
            FItems.push_back(std::move(Copy));
        }
        // A single Changed after all copies tells the dataset once.
        Changed();
        return;
    }
    TPersistent::Assign(Source);
}

void TIndexDefs::LoadFromDataSet() { DataSet()->LoadIndexDefs(); }
