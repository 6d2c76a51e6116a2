// The components' extended definitions and their conversions.

#include "engine/components/definitions.h"

#include <array>
#include <utility>

#include "engine/storage/core/constraint_defs.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/index_defs.h"
#include "engine/storage/core/result_codes.h"
#include "platform/db/dataset.h"
#include "platform/db/definitions.h"
#include "platform/db/string_list.h"
#include "platform/os/format.h"
#include "platform/os/text.h"

namespace {

// Formatted with the constraint column's object ID, not a field number, by VisibleNumberOfColumn,
// under whichever not-found code its caller passes (the not-null or the check one).
const char* const FieldNumberNotFoundMessage = "Field #%d not found";

// A name the engine keeps as one of the dataset layer.
std::string ComponentName(const std::string& Name) { return AnsiToUtf8(Name); }

// UTF-8 text upper-cased by the locale's case mapping.
std::string LocaleUpperCase(const std::string& Text) {
    // The text goes through wide characters so the case mapping sees whole characters rather than
    // UTF-8 bytes, and comes back as UTF-8 so two results can be compared with ==.
    return WideToUtf8(WideUpperCase(Utf8ToWide(Text)));
}

bool SameTextByLocale(const std::string& Left, const std::string& Right) {
    // Equal bytes answer at once without the two conversions; otherwise the upper-cased forms
    // decide, so "Idx_Name" and "IDX_NAME" match. Index definitions are found and deleted by this
    // rule.
    return Left == Right || LocaleUpperCase(Left) == LocaleUpperCase(Right);
}

// Without the control characters and blanks at either end.
std::string Trimmed(const std::string& Text) {
    size_t First = 0;
    size_t Last = Text.size();
    while (First < Last && static_cast<unsigned char>(Text[First]) <= ' ') ++First;
    while (Last > First && static_cast<unsigned char>(Text[Last - 1]) <= ' ') --Last;
    return Text.substr(First, Last - First);
}

// Whether List names the field list Fields itself. Most lists are empty or written as the
// fields are, which tells without mapping either's case (a text not empty never maps to one
// that is).
bool IsWholeFieldList(const std::string& Fields, const std::string& List) {
    const std::string Left = Trimmed(Fields);
    const std::string Right = Trimmed(List);
    // Two lists that are both empty, or both blank, count as the whole list here.
    if (Left == Right) return true;
    // Only one side empty: no case mapping is needed to know they differ.
    if (Left.empty() || Right.empty()) return false;
    // Example: Fields "Name;City" and List " name;city " differ as bytes but both map to
    // "NAME;CITY", so the list is the whole field list.
    return LocaleUpperCase(Left) == LocaleUpperCase(Right);
}

std::string JoinFieldList(const std::vector<std::string>& Names) {
    std::string Result;
    for (const std::string& Name : Names) {
        // A separator only between names: {"A","B"} gives "A;B", and an empty vector gives an
        // empty string. The index sizes are joined the same way.
        if (!Result.empty()) Result += ';';
        Result += Name;
    }
    return Result;
}

// The field of AllFieldDefs with the constraint column's object ID, and the visible
// definition that shows it (-1 when the field is not visible).
int32_t VisibleNumberOfColumn(const TSKNFieldDefs& VisibleFieldDefs,
                              const TSKNFieldDefs& AllFieldDefs, int32_t ColumnObjectID,
                              int32_t NotFoundCode) {
    const int32_t FieldNo = AllFieldDefs.GetDefNumberByObjectId(ColumnObjectID);
    // An object ID the full definitions do not hold is an error, unlike a field that only is
    // hidden.
    if (FieldNo < 0)
        throw ESKNException(NotFoundCode, FieldNumberNotFoundMessage, {ColumnObjectID});
    for (int32_t i = 0; i < VisibleFieldDefs.GetCount(); ++i)
        if (VisibleFieldDefs.GetFieldDef(i)->FieldNoReference() == FieldNo) return i;
    return -1;
}

void AddColumnConstraints(const TSKNAdvFieldDef& Def, const std::string& ColumnName,
                          TSKNConstraintDefs& ConstraintDefs) {
    // A required field gets one not-null constraint on the column named by the caller.
    if (Def.Required) ConstraintDefs.AddNotNull()->SetColumnName(ColumnName);
    // One check holds both bounds; it is made when either is set, and the unset bound is assigned
    // as it is (null), so a check may limit one side only.
    if (!Def.MinValue.IsNull() || !Def.MaxValue.IsNull()) {
        TSKNConstraintDefCheck* Check = ConstraintDefs.AddCheck();
        Check->SetColumnName(ColumnName);
        Check->MinValue().Assign(Def.MinValue, true);
        Check->MaxValue().Assign(Def.MaxValue, true);
    }
}

int32_t MaxIndexedSizeAt(const TStrings& Sizes, int Index) {
    // Positions past the end of the size list get the default, so a list shorter than the field
    // list is allowed. Example: sizes "10" for two fields give 10 and the default.
    if (Index >= Sizes.Count()) return SKNDefaultMaxIndexedSize;
    const std::string Entry = Sizes.Strings(Index);
    if (Entry.empty()) return SKNDefaultMaxIndexedSize;
    int32_t Size = 0;
    // A present entry that is not an integer throws a conversion error rather than falling back to
    // the default.
    if (!TryStrToInt(Entry, Size))
        throw ESKNConvertError(ecMaxIndexedSizeNotNumber,
                               "'" + Entry + "' is not a valid integer value");
    return Size;
}

}  // namespace

// ---- Extended definitions -------------------------------------------------------------------

void TSKNAdvFieldDef::Assign(const TSKNAdvFieldDef& Source) {
    Name = Source.Name;
    ObjectID = Source.ObjectID;
    DataType = Source.DataType;
    Required = Source.Required;
    Size = Source.Size;
    // The variant values are copied through Assign rather than plain assignment.
    DefaultValue.Assign(Source.DefaultValue, true);
    MinValue.Assign(Source.MinValue, true);
    MaxValue.Assign(Source.MaxValue, true);
    AutoincIncrement = Source.AutoincIncrement;
    AutoincInitialValue = Source.AutoincInitialValue;
    AutoincMinValue = Source.AutoincMinValue;
    AutoincMaxValue = Source.AutoincMaxValue;
    AutoincCycled = Source.AutoincCycled;
    BLOBCompressionAlgorithm = Source.BLOBCompressionAlgorithm;
    BLOBCompressionMode = Source.BLOBCompressionMode;
    BLOBBlockSize = Source.BLOBBlockSize;
}

void TSKNAdvIndexDef::Assign(const TSKNAdvIndexDef& ASource) {
    Name = ASource.Name;
    Fields = ASource.Fields;
    DescFields = ASource.DescFields;
    CaseInsFields = ASource.CaseInsFields;
    Options = ASource.Options;
    // All index lists are copied as text, spelled and separated as the source had them.
    MaxIndexedSizes = ASource.MaxIndexedSizes;
    Temporary = ASource.Temporary;
}

TSKNAdvFieldDef* TSKNAdvFieldDefs::Add(const std::string& Name, TSKNAdvancedFieldType DataType,
                                       int32_t Size, bool Required,
                                       TCompressionAlgorithm BLOBCompressionAlgorithm,
                                       uint8_t BLOBCompressionMode) {
    // Only name, type, size, required and compression are set here; the other members keep what
    // AddFieldDef gives them. A block size not above zero is replaced by SKNDefaultBLOBBlockSize
    // when the engine definitions are built.
    TSKNAdvFieldDef* Def = AddFieldDef();
    Def->Name = Name;
    Def->DataType = DataType;
    Def->Size = Size;
    Def->Required = Required;
    Def->BLOBCompressionAlgorithm = BLOBCompressionAlgorithm;
    Def->BLOBCompressionMode = BLOBCompressionMode;
    return Def;
}

void TSKNAdvFieldDefs::DeleteFieldDef(const std::string& FieldName) {
    // Both names go to the code page before SameDefName compares them, so two UTF-8 spellings the
    // code page keeps alike count as one.
    const std::string Wanted = Utf8ToAnsi(FieldName);
    const int32_t Index =
        IndexOfName([&](const std::string& Name) { return SameDefName(Utf8ToAnsi(Name), Wanted); });
    // The message carries the name as the caller gave it, in UTF-8.
    if (Index < 0) throw ESKNException(ecAdvFieldDefNotFound, "Field '%s' not found", {FieldName});
    Delete(Index);
}

TSKNAdvFieldDef* TSKNAdvFieldDefs::Find(const std::string& Name) const {
    // Only ASCII letters are folded here, so names beyond ASCII must match byte for byte, unlike
    // index definitions, which use the locale's mapping. A miss returns nullptr rather than
    // throwing.
    const std::string Wanted = AsciiUpperCase(Name);
    const int32_t Index =
        IndexOfName([&](const std::string& DefName) { return AsciiUpperCase(DefName) == Wanted; });
    return Index < 0 ? nullptr : GetDef(Index);
}

void TSKNAdvFieldDefs::Assign(const TSKNAdvFieldDefs& Source) {
    // Without this, Clear would empty the source before anything was copied from it.
    if (&Source == this) return;
    Clear();
    // Each definition is copied into a new one, so the two collections share no definitions.
    for (int32_t i = 0; i < Source.Count(); ++i) AddFieldDef()->Assign(*Source.GetDef(i));
}

TSKNAdvIndexDef* TSKNAdvIndexDefs::Add(const std::string& Name, const std::string& Fields,
                                       TIndexOptions Options, bool Temporary,
                                       const std::string& DescFields,
                                       const std::string& CaseInsFields,
                                       const std::string& MaxIndexedSizes) {
    // Nothing is checked here; the fields are checked against the field definitions only when
    // BuildIndexDef turns this into an engine definition.
    TSKNAdvIndexDef* Def = AddIndexDef();
    Def->Name = Name;
    Def->Fields = Fields;
    Def->Options = Options;
    Def->Temporary = Temporary;
    Def->DescFields = DescFields;
    Def->CaseInsFields = CaseInsFields;
    Def->MaxIndexedSizes = MaxIndexedSizes;
    return Def;
}

void TSKNAdvIndexDefs::DeleteIndexDef(const std::string& IndexName) {
    const int32_t Index =
        IndexOfName([&](const std::string& Name) { return SameTextByLocale(Name, IndexName); });
    // Found by SameTextByLocale; a missing index throws instead of being ignored.
    if (Index < 0) throw ESKNException(ecAdvIndexDefNotFound, "Index '%s' not found", {IndexName});
    Delete(Index);
}

TSKNAdvIndexDef* TSKNAdvIndexDefs::Find(const std::string& Name) const {
    const int32_t Index =
        IndexOfName([&](const std::string& DefName) { return SameTextByLocale(DefName, Name); });
    return Index < 0 ? nullptr : GetDef(Index);
}

void TSKNAdvIndexDefs::Update() {
    // Without a dataset the change stays in the definitions alone.
    if (FDataset) FDataset->UpdateIndexDefs();
}

void TSKNAdvIndexDefs::Assign(const TSKNAdvIndexDefs& Source, bool SkipTemporaryIndexes) {
    // Same guard as for field definitions: Clear would empty the source first.
    if (&Source == this) return;
    Clear();
    for (int32_t i = 0; i < Source.Count(); ++i) {
        const TSKNAdvIndexDef& Def = *Source.GetDef(i);
        // An index is skipped when flagged temporary or when its upper-cased name holds
        // "TEMPORARY" anywhere, e.g. "MyTemporaryIdx", even if the flag is off.
        if (SkipTemporaryIndexes &&
            (Def.Temporary || LocaleUpperCase(Def.Name).find("TEMPORARY") != std::string::npos))
            continue;
        AddIndexDef()->Assign(Def);
    }
}

// ---- Names -----------------------------------------------------------------------------------

std::string EngineName(const std::string& Name) { return CutToShortString(Utf8ToAnsi(Name)); }

bool IsAsciiName(std::string_view Name) {
    // An empty name has no byte to test and counts as ASCII.
    for (const char Byte : Name)
        if (static_cast<unsigned char>(Byte) >= 0x80) return false;
    return true;
}

void CheckNameFitsCodePage(const std::string& Name) {
    // A character the code page lacks does not survive the round trip, so the text differs from
    // Name and the name is refused; the message names the code page.
    if (AnsiToUtf8(Utf8ToAnsi(Name)) != Name)
        throw ESKNException(ecNameOutsideCodePage,
                            "Invalid name '%s': the code page %s has no character for part of it",
                            {Name, AnsiCodePage()});
}

std::string CheckedEngineName(const std::string& Name) {
    // Checked before converting, so a name the code page cannot hold throws instead of being
    // stored altered.
    CheckNameFitsCodePage(Name);
    return EngineName(Name);
}

// ---- Field definitions ----------------------------------------------------------------------

void FieldDefsToEngineFieldDefs(const TFieldDefs& FieldDefs, TSKNFieldDefs& EngineFieldDefs) {
    // Cleared first: the result holds just the input's fields, in its order.
    EngineFieldDefs.Clear();
    for (int i = 0; i < FieldDefs.Count(); ++i) {
        const TFieldDef& Def = *FieldDefs[i];
        TSKNFieldDef* EngineDef = EngineFieldDefs.AddCreated();
        EngineDef->SetName(EngineName(Def.Name()));
        // Only name, type and size go over; whether a field is required is not carried.
        EngineDef->SetFieldDefDataType(FieldTypeToAdvancedFieldType(Def.DataType()), Def.Size());
    }
}

void AdvFieldDefsToFieldDefs(const TSKNAdvFieldDefs& AdvFieldDefs, TFieldDefs& FieldDefs) {
    FieldDefs.Clear();
    for (int32_t i = 0; i < AdvFieldDefs.Count(); ++i) {
        const TSKNAdvFieldDef& Def = *AdvFieldDefs.GetDef(i);
        // Default, bounds, autoincrement and compression are not carried; only the four arguments
        // of Add go over.
        FieldDefs.Add(Def.Name, AdvancedFieldTypeToFieldType(Def.DataType), Def.Size, Def.Required);
    }
}

void FieldDefsToAdvFieldDefs(const TFieldDefs& FieldDefs, TSKNAdvFieldDefs& AdvFieldDefs) {
    AdvFieldDefs.Clear();
    for (int i = 0; i < FieldDefs.Count(); ++i) {
        const TFieldDef& Def = *FieldDefs[i];
        // The compression arguments are left to Add's defaults.
        AdvFieldDefs.Add(Def.Name(), FieldTypeToAdvancedFieldType(Def.DataType()), Def.Size(),
                         Def.Required());
    }
}

void AdvFieldDefsToEngineDefs(const TSKNAdvFieldDefs& AdvFieldDefs, TSKNFieldDefs& EngineFieldDefs,
                              const TSKNIndexDefs& EngineIndexDefs, bool Temporary,
                              TSKNConstraintDefs& ConstraintDefs) {
    EngineFieldDefs.Clear();
    // Constraints are rebuilt from scratch along with the fields, so earlier ones do not stay.
    ConstraintDefs.Clear();
    for (int32_t i = 0; i < AdvFieldDefs.Count(); ++i) {
        const TSKNAdvFieldDef& Def = *AdvFieldDefs.GetDef(i);
        TSKNFieldDef* EngineDef = EngineFieldDefs.AddCreated();
        EngineDef->SetName(EngineName(Def.Name));
        EngineDef->SetFieldDefDataType(Def.DataType, Def.Size);
        EngineDef->SetBLOBCompressionAlgorithm(
            static_cast<TSKNCompressionAlgorithm>(Def.BLOBCompressionAlgorithm));
        EngineDef->SetBLOBCompressionMode(Def.BLOBCompressionMode);
        // Zero or a negative block size means the engine default.
        EngineDef->SetBLOBBlockSize(Def.BLOBBlockSize > 0 ? Def.BLOBBlockSize
                                                          : SKNDefaultBLOBBlockSize);
        EngineDef->SetAutoincIncrement(Def.AutoincIncrement);
        EngineDef->SetAutoincInitialValue(Def.AutoincInitialValue);
        EngineDef->SetAutoincMinValue(Def.AutoincMinValue);
        EngineDef->SetAutoincMaxValue(Def.AutoincMaxValue);
        EngineDef->SetAutoincCycled(Def.AutoincCycled);
        EngineDef->DefaultValue().Assign(Def.DefaultValue, true);
        // Column constraints use the engine name set above, so they refer to the field as the
        // engine keeps it; a temporary table gets none.
        if (!Temporary) AddColumnConstraints(Def, EngineDef->Name(), ConstraintDefs);
    }
    // Constraints from the indexes are added after the column ones, for temporary tables too.
    for (int32_t i = 0; i < EngineIndexDefs.GetCount(); ++i)
        IndexDefToConstraintDef(*EngineIndexDefs.GetIndexDef(i), ConstraintDefs);
}

void EngineDefsToAdvFieldDefs(const TSKNFieldDefs& VisibleFieldDefs, const TSKNFieldDefs& FieldDefs,
                              const TSKNConstraintDefs& ConstraintDefs,
                              TSKNAdvFieldDefs& AdvFieldDefs) {
    AdvFieldDefs.Clear();
    // One definition per visible field, in the same order, so an index into AdvFieldDefs equals
    // the visible number VisibleNumberOfColumn returns.
    for (int32_t i = 0; i < VisibleFieldDefs.GetCount(); ++i) {
        const TSKNFieldDef& EngineDef = *VisibleFieldDefs.GetFieldDef(i);
        TSKNAdvFieldDef* Def = AdvFieldDefs.AddFieldDef();
        Def->Name = ComponentName(EngineDef.Name());
        Def->ObjectID = EngineDef.ObjectID();
        Def->DataType = EngineDef.AdvancedFieldType();
        // A GUID field gets size 0 whatever the engine reports.
        Def->Size = EngineDef.AdvancedFieldType() == aftGuid ? 0 : EngineDef.FieldSize();
        Def->AutoincIncrement = EngineDef.AutoincIncrement();
        Def->AutoincInitialValue = EngineDef.AutoincInitialValue();
        Def->AutoincMinValue = EngineDef.AutoincMinValue();
        Def->AutoincMaxValue = EngineDef.AutoincMaxValue();
        Def->AutoincCycled = EngineDef.AutoincCycled();
        Def->BLOBCompressionAlgorithm =
            EngineToComponentCompression(EngineDef.BLOBCompressionAlgorithm());
        Def->BLOBCompressionMode = EngineDef.BLOBCompressionMode();
        Def->BLOBBlockSize = EngineDef.BLOBBlockSize();
        // Required and the bounds are left unset here; the constraints below fill them in.
        Def->DefaultValue.Assign(EngineDef.DefaultValue(), true);
    }
    for (int32_t i = 0; i < ConstraintDefs.GetCount(); ++i) {
        const TSKNConstraintDef& Constraint = *ConstraintDefs.GetConstraintDef(i);
        switch (Constraint.ConstraintType()) {
            case ctPK:
            case ctUnique:
                // Primary and unique constraints change nothing in the field definitions.
                break;  // the indexes carry them
            case ctNotNull: {
                const auto& NotNull = static_cast<const TSKNConstraintDefNotNull&>(Constraint);
                const int32_t Visible =
                    VisibleNumberOfColumn(VisibleFieldDefs, FieldDefs, NotNull.ColumnObjectID(),
                                          ecNotNullConstraintFieldNotFound);
                // A not-null constraint on a hidden column leaves the definitions as they are.
                if (Visible >= 0) AdvFieldDefs.GetDef(Visible)->Required = true;
                break;
            }
            case ctCheck: {
                const auto& Check = static_cast<const TSKNConstraintDefCheck&>(Constraint);
                const int32_t Visible =
                    VisibleNumberOfColumn(VisibleFieldDefs, FieldDefs, Check.ColumnObjectID(),
                                          ecCheckConstraintFieldNotFound);
                // A check on a hidden column is skipped the same way.
                if (Visible < 0) break;
                TSKNAdvFieldDef* Def = AdvFieldDefs.GetDef(Visible);
                Def->MinValue.Assign(Check.MinValue(), true);
                Def->MaxValue.Assign(Check.MaxValue(), true);
                break;
            }
            default:
                // Any other kind of constraint makes the whole conversion throw.
                throw ESKNException(ecAdvFieldConstraintKindNotImplemented, "Not implemented yet");
        }
    }
}

namespace {

// The dataset layer's type and size of an engine field.
std::pair<TFieldType, int32_t> LayerTypeAndSize(const TSKNFieldDef& EngineDef) {
    const TFieldType DataType = AdvancedFieldTypeToFieldType(EngineDef.AdvancedFieldType());
    const bool Sized =
        IsSizedAdvancedFieldType(EngineDef.AdvancedFieldType()) && DataType != TFieldType::ftGuid;
    return {DataType, Sized ? EngineDef.FieldSize() : 0};
}

// The definition a constraint makes required: a not-null constraint's column, unless it is an
// autoincrement field; nullptr otherwise.
TFieldDef* RequiredDefOf(const TSKNConstraintDef& Constraint, const TSKNFieldDefs& VisibleFieldDefs,
                         const TFieldDefs& FieldDefs) {
    // Only not-null constraints can make a definition required.
    if (Constraint.ConstraintType() != ctNotNull) return nullptr;
    const auto& NotNull = static_cast<const TSKNConstraintDefNotNull&>(Constraint);
    const TSKNMetaObjectDef* Field = VisibleFieldDefs.GetDefByObjectId(NotNull.ColumnObjectID());
    if (!Field) return nullptr;
    // Looked up by its UTF-8 name, so FieldDefs must already hold the converted names.
    TFieldDef* Def = FieldDefs.FindDef(ComponentName(Field->Name()));
    // An autoincrement field is never marked required, even under a not-null constraint.
    return Def && Def->DataType() != TFieldType::ftAutoInc ? Def : nullptr;
}

}  // namespace

void EngineFieldDefsToFieldDefs(const TSKNFieldDefs& VisibleFieldDefs,
                                const TSKNConstraintDefs& ConstraintDefs, TFieldDefs& FieldDefs) {
    // Cleared, then filled with every visible field as not required; the constraints loop runs
    // after this because RequiredDefOf finds definitions by name in FieldDefs.
    FieldDefs.Clear();
    for (int32_t i = 0; i < VisibleFieldDefs.GetCount(); ++i) {
        const TSKNFieldDef& EngineDef = *VisibleFieldDefs.GetFieldDef(i);
        const auto [DataType, Size] = LayerTypeAndSize(EngineDef);
        FieldDefs.Add(ComponentName(EngineDef.Name()), DataType, Size, false);
    }
    for (int32_t i = 0; i < ConstraintDefs.GetCount(); ++i)
        if (TFieldDef* Def =
                RequiredDefOf(*ConstraintDefs.GetConstraintDef(i), VisibleFieldDefs, FieldDefs))
            Def->SetRequired(true);
}

bool FieldDefsShowEngineFieldDefs(const TSKNFieldDefs& VisibleFieldDefs,
                                  const TSKNConstraintDefs& ConstraintDefs,
                                  const TFieldDefs& FieldDefs) {
    // Bounds the fixed array of required flags; with more than 64 fields the definitions are
    // reported as not matching without comparing them.
    constexpr int32_t MaxCompared = 64;
    const int32_t Count = VisibleFieldDefs.GetCount();
    if (FieldDefs.Count() != Count || Count > MaxCompared) return false;
    for (int32_t i = 0; i < Count; ++i) {
        const TSKNFieldDef& EngineDef = *VisibleFieldDefs.GetFieldDef(i);
        const TFieldDef& Def = *FieldDefs[i];
        const auto [DataType, Size] = LayerTypeAndSize(EngineDef);
        // FieldNo counts from 1, so the first definition must have FieldNo 1, and names are
        // compared after conversion to UTF-8.
        if (Def.DataType() != DataType || Def.Size() != Size || Def.FieldNo() != i + 1 ||
            Def.Name() != ComponentName(EngineDef.Name()))
            return false;
    }
    std::array<bool, MaxCompared> Required{};
    for (int32_t i = 0; i < ConstraintDefs.GetCount(); ++i)
        if (const TFieldDef* Def =
                RequiredDefOf(*ConstraintDefs.GetConstraintDef(i), VisibleFieldDefs, FieldDefs))
            Required[static_cast<size_t>(Def->Index())] = true;
    for (int32_t i = 0; i < Count; ++i)
        if (FieldDefs[i]->Required() != Required[static_cast<size_t>(i)]) return false;
    return true;
}

bool FieldDefExists(const TFieldDefs& FieldDefs, const std::string& Name) {
    // Compared by the locale's case mapping, so "name" finds "NAME"; empty definitions give false.
    const std::string Wanted = LocaleUpperCase(Name);
    for (int i = 0; i < FieldDefs.Count(); ++i)
        if (LocaleUpperCase(FieldDefs[i]->Name()) == Wanted) return true;
    return false;
}

TCompressionAlgorithm EngineToComponentCompression(TSKNCompressionAlgorithm Algorithm) {
    switch (Algorithm) {
        case acaZLIB:
            return caZLIB;
        case acaBZIP:
            return caBZIP;
        case acaPPM:
            return caPPM;
        default:
            // Any other algorithm, including none, gives caNone.
            return caNone;
    }
}

// ---- Index definitions ----------------------------------------------------------------------

void SplitFieldList(TStrings& List, const std::string& Text) {
    std::string Fields = Text;
    for (char& c : Fields)
        if (c == ',') c = ';';
    // The list is cleared first; an empty text leaves it empty.
    List.Clear();
    size_t Pos = 0;
    while (Pos < Fields.size()) List.Add(ExtractFieldName(Fields, Pos));
}

void BuildIndexDef(TSKNIndexDef& IndexDef, const std::string& Name, const std::string& Fields,
                   const TFieldDefs& FieldDefs, const std::string& MaxIndexedSizes,
                   const std::string& CaseInsFields, const std::string& DescFields, bool Temporary,
                   TIndexOptions Options) {
    // An empty name or field list throws with an empty argument in the message.
    if (Name.empty())
        throw ESKNException(ecIndexDefNameEmpty, "Invalid index name '%s'", {std::string()});
    if (Fields.empty())
        throw ESKNException(ecIndexDefFieldsEmpty, "Cannot find index field '%s'", {std::string()});
    TStringList FieldList;
    TStringList DescList;
    TStringList CaseInsList;
    TStringList SizeList;
    SplitFieldList(FieldList, Fields);
    SplitFieldList(DescList, DescFields);
    SplitFieldList(CaseInsList, CaseInsFields);
    SplitFieldList(SizeList, MaxIndexedSizes);
    // Every field is checked before the definition changes.
    for (int i = 0; i < FieldList.Count(); ++i)
        if (FieldDefs.IndexOf(FieldList.Strings(i)) < 0)
            throw ESKNException(ecIndexDefFieldNotFound, "Cannot find index field '%s'",
                                {FieldList.Strings(i)});
    std::vector<int32_t> Sizes;
    // Sizes are taken by position, so the n-th size belongs to the n-th field.
    for (int i = 0; i < FieldList.Count(); ++i) Sizes.push_back(MaxIndexedSizeAt(SizeList, i));

    // Index and column names are converted the way field names are, so they match the engine field
    // definitions.
    IndexDef.SetName(EngineName(Name));
    IndexDef.SetIndexType(itBTree);
    IndexDef.SetUnique(Options.Contains(TIndexOption::ixUnique));
    IndexDef.SetPrimary(Options.Contains(TIndexOption::ixPrimary));
    IndexDef.SetTemporary(Temporary);
    // The option marks every column only when no per-field list is given. Example: ixDescending
    // with DescFields "B" on fields "A;B" makes only B descending.
    const bool AllDescending =
        Options.Contains(TIndexOption::ixDescending) && DescList.Count() == 0;
    const bool AllCaseInsensitive =
        Options.Contains(TIndexOption::ixCaseInsensitive) && CaseInsList.Count() == 0;
    IndexDef.SetColumnCount(FieldList.Count());
    for (int i = 0; i < FieldList.Count(); ++i) {
        const std::string FieldName = FieldList.Strings(i);
        TSKNIndexColumn* Column = IndexDef.GetIndexColumn(i);
        Column->SetFieldName(EngineName(FieldName));
        Column->SetDescending(AllDescending || DescList.IndexOf(FieldName) >= 0);
        Column->SetCaseInsensitive(AllCaseInsensitive || CaseInsList.IndexOf(FieldName) >= 0);
        Column->SetMaxIndexedSize(Sizes[static_cast<size_t>(i)]);
    }
}

void AdvIndexDefToIndexDef(const TSKNAdvIndexDef& AdvIndexDef, TSKNIndexDef& IndexDef,
                           const TFieldDefs& FieldDefs) {
    // BuildIndexDef takes the sizes, then the case-insensitive, then the descending fields, an
    // order unlike that of the definition's members.
    BuildIndexDef(IndexDef, AdvIndexDef.Name, AdvIndexDef.Fields, FieldDefs,
                  AdvIndexDef.MaxIndexedSizes, AdvIndexDef.CaseInsFields, AdvIndexDef.DescFields,
                  AdvIndexDef.Temporary, AdvIndexDef.Options);
}

void AdvIndexDefsToIndexDefs(const TSKNAdvIndexDefs& AdvIndexDefs, TIndexDefs& IndexDefs) {
    IndexDefs.Clear();
    for (int32_t i = 0; i < AdvIndexDefs.Count(); ++i) {
        const TSKNAdvIndexDef& Def = *AdvIndexDefs.GetDef(i);
        TIndexOptions Options = Def.Options;
        // A descending list naming the whole field list becomes the index option too. Example:
        // Fields "A;B", DescFields "a;b" adds ixDescending.
        if (IsWholeFieldList(Def.Fields, Def.DescFields))
            Options.Include(TIndexOption::ixDescending);
        if (IsWholeFieldList(Def.Fields, Def.CaseInsFields))
            Options.Include(TIndexOption::ixCaseInsensitive);
        TIndexDef* IndexDef = IndexDefs.Add(Def.Name, Def.Fields, Options);
        // The lists are still set, so per-field information is kept alongside the options.
        IndexDef->SetDescFields(Def.DescFields);
        IndexDef->SetCaseInsFields(Def.CaseInsFields);
    }
}

void IndexDefsToAdvIndexDefs(const TIndexDefs& IndexDefs, TSKNAdvIndexDefs& AdvIndexDefs) {
    AdvIndexDefs.Clear();
    for (int i = 0; i < IndexDefs.Count(); ++i) {
        const TIndexDef& Def = *IndexDefs[i];
        // Every index becomes non-temporary, and MaxIndexedSizes is left to Add's default.
        AdvIndexDefs.Add(Def.Name(), Def.Fields(), Def.Options(), false, Def.DescFields(),
                         Def.CaseInsFields());
    }
}

void AdvIndexDefsToEngineIndexDefs(const TSKNAdvIndexDefs& AdvIndexDefs,
                                   TSKNIndexDefs& EngineIndexDefs, const TFieldDefs& FieldDefs) {
    EngineIndexDefs.Clear();
    for (int32_t i = 0; i < AdvIndexDefs.Count(); ++i)
        AdvIndexDefToIndexDef(*AdvIndexDefs.GetDef(i), *EngineIndexDefs.AddCreated(), FieldDefs);
}

void EngineIndexDefToAdvIndexDef(const TSKNIndexDef& IndexDef, TSKNAdvIndexDef& AdvIndexDef) {
    std::vector<std::string> Fields;
    std::vector<std::string> DescFields;
    std::vector<std::string> CaseInsFields;
    std::vector<std::string> Sizes;
    for (int32_t i = 0; i < IndexDef.ColumnCount(); ++i) {
        const TSKNIndexColumn& Column = *IndexDef.GetIndexColumn(i);
        const std::string Name = ComponentName(Column.FieldName());
        Fields.push_back(Name);
        if (Column.Descending()) DescFields.push_back(Name);
        if (Column.CaseInsensitive()) CaseInsFields.push_back(Name);
        // The size is written for each column, default or not, so the size list always matches the
        // field list by position.
        Sizes.push_back(std::to_string(Column.MaxIndexedSize()));
    }
    AdvIndexDef.Fields = JoinFieldList(Fields);
    AdvIndexDef.DescFields = JoinFieldList(DescFields);
    AdvIndexDef.CaseInsFields = JoinFieldList(CaseInsFields);
    AdvIndexDef.MaxIndexedSizes = JoinFieldList(Sizes);
    // The options are rebuilt from scratch; descending and case-insensitive go only into the
    // lists, and AdvIndexDefsToIndexDefs derives the options from them later.
    AdvIndexDef.Options = {};
    if (IndexDef.Unique()) AdvIndexDef.Options.Include(TIndexOption::ixUnique);
    if (IndexDef.Primary()) AdvIndexDef.Options.Include(TIndexOption::ixPrimary);
    AdvIndexDef.Temporary = IndexDef.Temporary();
    // Example: columns A (descending) and B give Fields "A;B", DescFields "A" and an empty
    // CaseInsFields.
    AdvIndexDef.Name = ComponentName(IndexDef.Name());
}

void EngineIndexDefsToAdvIndexDefs(const TSKNIndexDefs& IndexDefs, TSKNAdvIndexDefs& AdvIndexDefs) {
    AdvIndexDefs.Clear();
    // Each engine definition fills a new one, keeping their order.
    for (int32_t i = 0; i < IndexDefs.GetCount(); ++i)
        EngineIndexDefToAdvIndexDef(*IndexDefs.GetIndexDef(i), *AdvIndexDefs.AddIndexDef());
}
