// The field and index definitions of a dataset: TFieldDef(s) describe the columns a
// dataset offers (name, type, size, required, 1-based field number), TIndexDef(s) its
// indexes (name, field lists, options). Each list belongs to its dataset, which fills it
// (LoadFieldDefs, LoadIndexDefs) when the list is out of date and asked to Update. Edits made
// from outside such a fill tell the dataset (DefinitionsChanged); the fill itself does not.
// Names are looked up ignoring ASCII case. A list's ChangeCount grows with every edit of the
// list or of one of its definitions, the dataset's own fill included: an equal count means
// the list is as it was.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/component.h"
#include "platform/db/db_types.h"

class TDataSet;
class TField;

// What field and index definition lists share: the dataset, the up-to-date flag and the
// change notification.
class TDefCollection : public TPersistent {
public:
    explicit TDefCollection(TDataSet* ADataSet) : FDataSet(ADataSet) {}

    TDataSet* DataSet() const { return FDataSet; }
    bool Updated() const { return FUpdated; }
    void SetUpdated(bool Value) { FUpdated = Value; }
    // Has the dataset fill the list when it is out of date.
    void Update();
    // Edits inside the bracket do not tell the dataset (the dataset's own fill uses it).
    void BeginInternalUpdate() { ++FInternalUpdate; }
    void EndInternalUpdate() { --FInternalUpdate; }
    // Tells the dataset that a definition was edited, unless the dataset is filling the list.
    void Changed();
    // Counts every edit of the list and its definitions (never goes back).
    uint64_t ChangeCount() const { return FChangeCount; }
    // Counts an edit that nobody is told of.
    void NoteChange() { ++FChangeCount; }

protected:
    virtual void LoadFromDataSet() = 0;
    // The component that names the list's errors.
    const TComponent* ErrorComponent() const;

private:
    TDataSet* FDataSet;
    bool FUpdated = false;
    int FInternalUpdate = 0;
    uint64_t FChangeCount = 0;
};

class TFieldDefs;

class TFieldDef : public TPersistent {
public:
    TFieldDef(TFieldDefs* AOwner, const std::string& AName, TFieldType ADataType, int32_t ASize,
              bool ARequired, int32_t AFieldNo);

    TFieldDefs* Collection() const { return FCollection; }
    const std::string& Name() const { return FName; }
    void SetName(const std::string& Value);
    TFieldType DataType() const { return FDataType; }
    void SetDataType(TFieldType Value);
    int32_t Size() const { return FSize; }
    void SetSize(int32_t Value);
    bool Required() const { return FRequired; }
    void SetRequired(bool Value);
    // 1-based position among the dataset's data fields.
    int32_t FieldNo() const { return FFieldNo; }
    void SetFieldNo(int32_t Value);
    // Position in the list.
    int Index() const;

    // A new field object of the class that belongs to the type, bound to the list's dataset
    // and owned by Owner.
    TField* CreateField(TComponent* Owner) const;

    void Assign(const TPersistent* Source) override;

private:
    TFieldDefs* FCollection;
    std::string FName;
    TFieldType FDataType;
    int32_t FSize;
    bool FRequired;
    int32_t FFieldNo;
};

class TFieldDefs : public TDefCollection {
public:
    explicit TFieldDefs(TDataSet* ADataSet) : TDefCollection(ADataSet) {}

    int Count() const { return static_cast<int>(FItems.size()); }
    // REQUIRES: 0 <= Index < Count().
    TFieldDef* Items(int Index) const { return FItems.at(static_cast<size_t>(Index)).get(); }
    TFieldDef* operator[](int Index) const { return Items(Index); }

    // Appends a definition; a name the list holds already raises "Duplicate field name '%s'".
    TFieldDef* Add(const std::string& Name, TFieldType DataType, int32_t Size = 0,
                   bool Required = false);
    // Appends a definition without a name.
    TFieldDef* AddFieldDef();
    void Delete(int Index);
    void Clear();
    int IndexOf(const std::string& Name) const;
    TFieldDef* FindDef(const std::string& Name) const;  // nullptr when absent
    // Raises the layer's "Field '%s' not found" when absent.
    TFieldDef* Find(const std::string& Name) const;

    void Assign(const TPersistent* Source) override;

protected:
    void LoadFromDataSet() override;

private:
    std::vector<std::unique_ptr<TFieldDef>> FItems;
};

class TIndexDefs;

class TIndexDef : public TPersistent {
public:
    TIndexDef(TIndexDefs* AOwner, const std::string& AName, const std::string& AFields,
              TIndexOptions AOptions);

    TIndexDefs* Collection() const { return FCollection; }
    const std::string& Name() const { return FName; }
    void SetName(const std::string& Value);
    // Field lists are names separated by ";".
    const std::string& Fields() const { return FFields; }
    void SetFields(const std::string& Value);
    const std::string& DescFields() const { return FDescFields; }
    void SetDescFields(const std::string& Value);
    const std::string& CaseInsFields() const { return FCaseInsFields; }
    void SetCaseInsFields(const std::string& Value);
    // The expression of an index over an expression (ixExpression) instead of fields.
    const std::string& Expression() const { return FExpression; }
    void SetExpression(const std::string& Value);
    TIndexOptions Options() const { return FOptions; }
    void SetOptions(TIndexOptions Value);
    int Index() const;

    void Assign(const TPersistent* Source) override;

private:
    TIndexDefs* FCollection;
    std::string FName;
    std::string FFields;
    std::string FDescFields;
    std::string FCaseInsFields;
    std::string FExpression;
    TIndexOptions FOptions;
};

class TIndexDefs : public TDefCollection {
public:
    explicit TIndexDefs(TDataSet* ADataSet) : TDefCollection(ADataSet) {}

    int Count() const { return static_cast<int>(FItems.size()); }
    // REQUIRES: 0 <= Index < Count().
    TIndexDef* Items(int Index) const { return FItems.at(static_cast<size_t>(Index)).get(); }
    TIndexDef* operator[](int Index) const { return Items(Index); }

    TIndexDef* Add(const std::string& Name, const std::string& Fields, TIndexOptions Options);
    TIndexDef* AddIndexDef();
    void Delete(int Index);
    void Clear();
    int IndexOf(const std::string& Name) const;
    // Raises the layer's "Index '%s' not found" when absent.
    TIndexDef* Find(const std::string& Name) const;
    // The index whose fields are the given list (ignoring case) and, when CaseInsensitive,
    // that ignores case; failing that the first whose field list starts with the given one.
    // Descending and expression indexes do not count. nullptr when none fits.
    TIndexDef* GetIndexForFields(const std::string& Fields, bool CaseInsensitive) const;
    // GetIndexForFields without case, raising "No index for fields '%s'" when none fits.
    TIndexDef* FindIndexForFields(const std::string& Fields) const;

    void Assign(const TPersistent* Source) override;

protected:
    void LoadFromDataSet() override;

private:
    std::vector<std::unique_ptr<TIndexDef>> FItems;
};
