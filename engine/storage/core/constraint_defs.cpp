// Constraint definitions and their saved form.

#include "engine/storage/core/constraint_defs.h"

#include <cassert>

#include "engine/storage/core/errors.h"
#include "engine/storage/core/streams.h"

namespace {

// Each row of a TCodes table holds one code per stored item, in the order schema, table, column;
// the rows run WriteObjectID, ReadObjectID, WriteNameLength, WriteNameBytes, ReadNameLength,
// ReadNameBytes. The definitions keep only a reference to their table, so these tables live at
// namespace scope for the whole run.
const TSKNColumnConstraintDef::TCodes NotNullCodes = {
    {ecNotNullSchemaIDNotWritten, ecNotNullTableIDNotWritten, ecNotNullColumnIDNotWritten},
    {ecStoredNotNullSchemaIDNotRead, ecStoredNotNullTableIDNotRead, ecStoredNotNullColumnIDNotRead},
    {ecNotNullSchemaNameLengthNotWritten, ecNotNullTableNameLengthNotWritten,
     ecNotNullColumnNameLengthNotWritten},
    {ecNotNullSchemaNameNotWritten, ecNotNullTableNameNotWritten, ecNotNullColumnNameNotWritten},
    {ecStoredNotNullSchemaNameLengthInvalid, ecStoredNotNullTableNameLengthInvalid,
     ecStoredNotNullColumnNameLengthInvalid},
    {ecStoredNotNullSchemaNameInvalid, ecStoredNotNullTableNameInvalid,
     ecStoredNotNullColumnNameInvalid},
};

// The CHECK table has the same layout as the NOT NULL one, so both kinds can share
// TSKNColumnConstraintDef's code and differ only in the native codes they raise.
const TSKNColumnConstraintDef::TCodes CheckCodes = {
    {ecCheckSchemaIDNotWritten, ecCheckTableIDNotWritten, ecCheckColumnIDNotWritten},
    {ecStoredCheckSchemaIDNotRead, ecStoredCheckTableIDNotRead, ecStoredCheckColumnIDNotRead},
    {ecCheckSchemaNameLengthNotWritten, ecCheckTableNameLengthNotWritten,
     ecCheckColumnNameLengthNotWritten},
    {ecCheckSchemaNameNotWritten, ecCheckTableNameNotWritten, ecCheckColumnNameNotWritten},
    {ecStoredCheckSchemaNameLengthInvalid, ecStoredCheckTableNameLengthInvalid,
     ecStoredCheckColumnNameLengthInvalid},
    {ecStoredCheckSchemaNameInvalid, ecStoredCheckTableNameInvalid, ecStoredCheckColumnNameInvalid},
};

// Indexed by the same Item (0 schema, 1 table, 2 column) as the TCodes columns, so a message names
// the item whose code it carries.
const char* const NameItems[3] = {"schema", "table", "column"};

// The short-string image of Name: its length byte, then its characters.
std::string ShortStringImage(std::string_view Name) {
    // Callers pass a name that is already cut or checked, so its length always fits the single
    // length byte.
    assert(Name.size() <= SKNMaxShortStringLength);
    // The image is the length byte followed by the characters: "abc" becomes 4 bytes, the value 3
    // and then a, b, c.
    std::string Image(1, static_cast<char>(Name.size()));
    Image.append(Name);
    return Image;
}

// Reads Size bytes of a short-string image and answers the string; the image's own length
// byte must agree with Size.
std::string ReadShortStringImage(TStream& Stream, int32_t Size, int32_t NativeError) {
    // Callers guarantee Size is at least 1, so Image[0], the stored length byte, always exists.
    std::string Image(static_cast<size_t>(Size), '\0');
    ReadStreamBuffer(Image.data(), Size, Stream, NativeError);
    // The inner length byte must agree with the outer size: a Size of 4 needs the byte 3, and a
    // Size of 256 needs the byte 255.
    if (static_cast<uint8_t>(Image[0]) != Size - 1)
        throw ESKNException(NativeError, "Stored name holds %d characters in %d bytes",
                            {static_cast<int>(static_cast<uint8_t>(Image[0])), Size});
    // The length byte is dropped, so the caller gets only the characters.
    return Image.substr(1);
}

// A name of a UNIQUE or primary-key definition: a 4-byte count L + 1 and the image.
void WriteCountedName(TStream& Stream, std::string_view Name, int32_t CountError,
                      int32_t BytesError) {
    // The count written is the image size L + 1: "PK" is stored as the 4-byte count 3, then the
    // bytes 2, P, K.
    std::string Image = ShortStringImage(CutToShortString(Name));
    WriteStreamInt32(Stream, static_cast<int32_t>(Image.size()), CountError);
    WriteStreamBuffer(Image.data(), static_cast<int32_t>(Image.size()), Stream, BytesError);
}

std::string ReadCountedName(TStream& Stream, int32_t CountError, int32_t BytesError) {
    int32_t Size = ReadStreamInt32(Stream, CountError);
    // The count is bounded to 1..256, which are the image sizes of names of 0 to 255 characters. A
    // damaged count is refused before the buffer is allocated.
    if (Size < 1 || Size > 256)
        throw ESKNException(CountError, "Stored name has an invalid size %d", {Size});
    return ReadShortStringImage(Stream, Size, BytesError);
}

}  // namespace

// ---- NOT NULL and CHECK ----------------------------------------------------------------------

TSKNColumnConstraintDef::TSKNColumnConstraintDef(TSKNConstraintType ConstraintType,
                                                 const TCodes& Codes)
    : TSKNConstraintDef(ConstraintType), FCodes(Codes) {
    FObjectID = 0;
    FSchemaID = 0;
}

// The NOT NULL definition binds NotNullCodes, so every error it raises while saving or loading
// carries a NOT NULL code.
TSKNConstraintDefNotNull::TSKNConstraintDefNotNull()
    : TSKNColumnConstraintDef(ctNotNull, NotNullCodes) {}

TSKNConstraintDefCheck::TSKNConstraintDefCheck() : TSKNColumnConstraintDef(ctCheck, CheckCodes) {}

// The name is cut first and measured afterwards. Any result over 254 characters is refused with
// the write code of its length byte, which keeps the L + 1 length byte written by SaveToStream at
// 255 or less.
std::string TSKNColumnConstraintDef::CheckedName(std::string_view Value, int Item) const {
    std::string Name = CutToShortString(Value);
    if (Name.size() > SKNMaxColumnConstraintNameLength)
        throw ESKNException(
            FCodes.WriteNameLength[Item],
            "The %s name of a constraint may have at most %d characters: %s",
            {NameItems[Item], static_cast<int>(SKNMaxColumnConstraintNameLength), Name});
    return Name;
}

// Because CheckedName raises before the assignment, a refused name leaves the field as it was.
void TSKNColumnConstraintDef::SetTableSchemaName(std::string_view Value) {
    FTableSchemaName = CheckedName(Value, 0);
}

void TSKNColumnConstraintDef::SetTableName(std::string_view Value) {
    FTableName = CheckedName(Value, 1);
}

void TSKNColumnConstraintDef::SetColumnName(std::string_view Value) {
    FColumnName = CheckedName(Value, 2);
}

void TSKNColumnConstraintDef::SetNames(std::string_view ColumnName, std::string_view TableName,
                                       std::string_view SchemaName) {
    // All three names are checked before any field changes, so a refusal on the column name still
    // leaves the schema and table names untouched.
    std::string Schema = CheckedName(SchemaName, 0);
    std::string Table = CheckedName(TableName, 1);
    std::string Column = CheckedName(ColumnName, 2);
    FTableSchemaName = Schema;
    // The schema name is set both as the table's schema and as the definition's own schema.
    FSchemaName = Schema;
    FTableName = std::move(Table);
    FColumnName = std::move(Column);
}

// The inherited head is always copied. A source that is not a NOT NULL or CHECK definition, such
// as a UNIQUE one, contributes nothing further, and self-assignment stops after the head.
void TSKNColumnConstraintDef::Assign(const TSKNMetaObjectDef& Source) {
    TSKNMetaObjectDef::Assign(Source);
    const auto* Column = dynamic_cast<const TSKNColumnConstraintDef*>(&Source);
    if (Column == nullptr || Column == this) return;
    FTableSchemaName = Column->FTableSchemaName;
    FTableName = Column->FTableName;
    FColumnName = Column->FColumnName;
    FTableSchemaObjectID = Column->FTableSchemaObjectID;
    FTableObjectID = Column->FTableObjectID;
    FColumnObjectID = Column->FColumnObjectID;
}

// The stored order is the head, the three object IDs, then each name as an outer length byte L + 1
// followed by its image. The table name "T1" is stored as the bytes 3, 2, T, 1.
void TSKNColumnConstraintDef::SaveToStream(TStream& Stream) const {
    TSKNMetaObjectDef::SaveToStream(Stream);
    const int32_t IDs[3] = {FTableSchemaObjectID, FTableObjectID, FColumnObjectID};
    for (int i = 0; i < 3; ++i) WriteStreamInt32(Stream, IDs[i], FCodes.WriteObjectID[i]);
    const std::string* Names[3] = {&FTableSchemaName, &FTableName, &FColumnName};
    for (int i = 0; i < 3; ++i) {
        // The setters keep every name short enough for its one-byte size.
        assert(Names[i]->size() <= SKNMaxColumnConstraintNameLength);
        std::string Image = ShortStringImage(*Names[i]);
        WriteStreamInt8(Stream, static_cast<uint8_t>(Image.size()), FCodes.WriteNameLength[i]);
        WriteStreamBuffer(Image.data(), static_cast<int32_t>(Image.size()), Stream,
                          FCodes.WriteNameBytes[i]);
    }
}

// Reads the items in exactly the order SaveToStream writes them; any change to one must be made to
// the other.
void TSKNColumnConstraintDef::LoadFromStream(TStream& Stream) {
    TSKNMetaObjectDef::LoadFromStream(Stream);
    int32_t* IDs[3] = {&FTableSchemaObjectID, &FTableObjectID, &FColumnObjectID};
    for (int i = 0; i < 3; ++i) *IDs[i] = ReadStreamInt32(Stream, FCodes.ReadObjectID[i]);
    std::string* Names[3] = {&FTableSchemaName, &FTableName, &FColumnName};
    for (int i = 0; i < 3; ++i) {
        // Size is 1..255 once zero is refused, so the loaded name holds at most 254 characters.
        // ReadShortStringImage then checks that the inner byte equals Size - 1.
        uint8_t Size = ReadStreamInt8(Stream, FCodes.ReadNameLength[i]);
        if (Size == 0)
            throw ESKNException(FCodes.ReadNameLength[i], "Stored %s name has the size 0",
                                {NameItems[i]});
        *Names[i] = ReadShortStringImage(Stream, Size, FCodes.ReadNameBytes[i]);
    }
}

void TSKNConstraintDefCheck::Assign(const TSKNMetaObjectDef& Source) {
    TSKNColumnConstraintDef::Assign(Source);
    const auto* Check = dynamic_cast<const TSKNConstraintDefCheck*>(&Source);
    if (Check == nullptr || Check == this) return;
    // The range is copied only from another CHECK definition; a NOT NULL source leaves MinValue
    // and MaxValue as they were.
    FMinValue.Assign(Check->FMinValue, true);
    FMaxValue.Assign(Check->FMaxValue, true);
}

void TSKNConstraintDefCheck::SaveToStream(TStream& Stream) const {
    TSKNColumnConstraintDef::SaveToStream(Stream);
    // The range follows the column part, and LoadFromStream reads it back in that same order.
    FMinValue.SaveToStream(Stream);
    FMaxValue.SaveToStream(Stream);
}

void TSKNConstraintDefCheck::LoadFromStream(TStream& Stream) {
    TSKNColumnConstraintDef::LoadFromStream(Stream);
    FMinValue.LoadFromStream(Stream);
    FMaxValue.LoadFromStream(Stream);
}

// ---- UNIQUE and primary key ------------------------------------------------------------------

void TSKNConstraintDefUnique::Assign(const TSKNMetaObjectDef& Source) {
    TSKNMetaObjectDef::Assign(Source);
    // A primary-key definition derives from TSKNConstraintDefUnique, so the cast lets UNIQUE and
    // primary-key definitions copy from each other.
    const auto* Unique = dynamic_cast<const TSKNConstraintDefUnique*>(&Source);
    if (Unique == nullptr || Unique == this) return;
    FTableSchemaName = Unique->FTableSchemaName;
    FTableName = Unique->FTableName;
    FIndexName = Unique->FIndexName;
    FTableSchemaObjectID = Unique->FTableSchemaObjectID;
    FTableObjectID = Unique->FTableObjectID;
    FIndexObjectID = Unique->FIndexObjectID;
    Columns = Unique->Columns;
}

// The stored order is the head, three object IDs, three counted names, the column count, and then
// each column's ID and counted name. LoadFromStream reads the same order.
void TSKNConstraintDefUnique::SaveToStream(TStream& Stream) const {
    TSKNMetaObjectDef::SaveToStream(Stream);
    WriteStreamInt32(Stream, FTableSchemaObjectID, ecKeySchemaIDNotWritten);
    WriteStreamInt32(Stream, FTableObjectID, ecKeyTableIDNotWritten);
    WriteStreamInt32(Stream, FIndexObjectID, ecKeyIndexIDOrTableNameNotWritten);
    WriteCountedName(Stream, FTableSchemaName, ecKeySchemaNameLengthNotWritten,
                     ecKeySchemaNameNotWrittenOrConstraintTypeUnknown);
    WriteCountedName(Stream, FTableName, ecKeyTableNameLengthNotWrittenOrIndexIDNotRead,
                     ecKeyIndexIDOrTableNameNotWritten);
    WriteCountedName(Stream, FIndexName, ecKeyIndexNameLengthNotWritten, ecKeyIndexNameNotWritten);
    // The count is written from Columns.size(), so the loader knows how many ID and name pairs
    // follow.
    WriteStreamInt32(Stream, static_cast<int32_t>(Columns.size()),
                     ecKeyColumnCountNotWrittenOrPrimaryKeyViolated);
    for (const TSKNConstraintColumn& Column : Columns) {
        WriteStreamInt32(Stream, Column.ColumnObjectID, ecKeyColumnIDNotWrittenOrUniqueKeyViolated);
        WriteCountedName(Stream, Column.ColumnName,
                         ecKeyColumnNameLengthNotWrittenOrIndexNameLengthInvalid,
                         ecKeyColumnNameNotWrittenOrIndexNameInvalid);
    }
}

void TSKNConstraintDefUnique::LoadFromStream(TStream& Stream) {
    TSKNMetaObjectDef::LoadFromStream(Stream);
    FTableSchemaObjectID = ReadStreamInt32(Stream, ecStoredKeySchemaIDNotRead);
    FTableObjectID = ReadStreamInt32(Stream, ecStoredKeyTableIDNotRead);
    FIndexObjectID = ReadStreamInt32(Stream, ecKeyTableNameLengthNotWrittenOrIndexIDNotRead);
    // Each name is read through ReadCountedName, which refuses a size outside 1..256 and a size
    // that disagrees with the image's own length byte.
    FTableSchemaName =
        ReadCountedName(Stream, ecStoredKeySchemaNameLengthInvalid, ecStoredKeySchemaNameInvalid);
    FTableName =
        ReadCountedName(Stream, ecStoredKeyTableNameLengthInvalid, ecStoredKeyTableNameInvalid);
    FIndexName = ReadCountedName(Stream, ecKeyColumnNameLengthNotWrittenOrIndexNameLengthInvalid,
                                 ecKeyColumnNameNotWrittenOrIndexNameInvalid);
    int32_t Count = ReadStreamInt32(Stream, ecStoredKeyColumnCountInvalid);
    // The smallest stored column takes 9 bytes: a 4-byte ID, a 4-byte name count and an image of
    // at least its length byte.
    CheckStoredCount(Stream, Count, 9, ecStoredKeyColumnCountInvalid, "constraint columns");
    // The columns are read into a separate vector. If reading fails partway, Columns keeps its old
    // entries, although the IDs and names read above are already replaced.
    std::vector<TSKNConstraintColumn> Loaded(static_cast<size_t>(Count));
    for (TSKNConstraintColumn& Column : Loaded) {
        Column.ColumnObjectID = ReadStreamInt32(Stream, ecStoredKeyColumnIDNotRead);
        Column.ColumnName = ReadCountedName(Stream, ecStoredKeyColumnNameLengthInvalid,
                                            ecStoredKeyColumnNameInvalid);
    }
    Columns = std::move(Loaded);
}

// ---- TSKNConstraintDefs ----------------------------------------------------------------------

namespace {

// A new definition of a type that has a stored form; nullptr for any other type.
std::unique_ptr<TSKNConstraintDef> CreateConstraintDef(int Type) {
    // Maps a stored type byte to its class. ctFK (1) and any byte above 4 give nullptr, which the
    // callers turn into an error.
    switch (Type) {
        case ctPK:
            return std::make_unique<TSKNConstraintDefPrimary>();
        case ctUnique:
            return std::make_unique<TSKNConstraintDefUnique>();
        case ctNotNull:
            return std::make_unique<TSKNConstraintDefNotNull>();
        case ctCheck:
            return std::make_unique<TSKNConstraintDefCheck>();
        default:
            return nullptr;
    }
}

}  // namespace

// Any constraint definition is accepted here, foreign keys included; the type is checked only when
// saving, loading or assigning.
bool TSKNConstraintDefs::IsOwnKind(const TSKNMetaObjectDef& Def) const {
    return dynamic_cast<const TSKNConstraintDef*>(&Def) != nullptr;
}

TSKNConstraintDefNotNull* TSKNConstraintDefs::AddNotNull() {
    return static_cast<TSKNConstraintDefNotNull*>(
        InternalAdd(std::make_unique<TSKNConstraintDefNotNull>()));
}

TSKNConstraintDefCheck* TSKNConstraintDefs::AddCheck() {
    return static_cast<TSKNConstraintDefCheck*>(
        InternalAdd(std::make_unique<TSKNConstraintDefCheck>()));
}

TSKNConstraintDefPrimary* TSKNConstraintDefs::AddPK() {
    return static_cast<TSKNConstraintDefPrimary*>(
        InternalAdd(std::make_unique<TSKNConstraintDefPrimary>()));
}

TSKNConstraintDefUnique* TSKNConstraintDefs::AddUnique() {
    return static_cast<TSKNConstraintDefUnique*>(
        InternalAdd(std::make_unique<TSKNConstraintDefUnique>()));
}

void TSKNConstraintDefs::SaveToStream(TStream& Stream) const {
    // Every type is checked before anything is written, so a list holding an unstorable definition
    // leaves the stream untouched.
    for (int32_t i = 0; i < GetCount(); ++i) {
        TSKNConstraintType Type = GetConstraintDef(i)->ConstraintType();
        if (Type != ctPK && Type != ctUnique && Type != ctNotNull && Type != ctCheck)
            throw ESKNException(ecConstraintTypeNotWritten, "Constraint type %d cannot be stored",
                                {static_cast<int>(Type)});
    }
    WriteStreamInt32(Stream, GetCount(), ecDefinitionCountNotWritten);
    for (int32_t i = 0; i < GetCount(); ++i) {
        const TSKNConstraintDef* Def = GetConstraintDef(i);
        // The type byte precedes each definition, so LoadDef can choose the class before the body
        // is read.
        WriteStreamInt8(Stream, Def->ConstraintType(), ecConstraintTypeNotWritten);
        Def->SaveToStream(Stream);
    }
}

std::unique_ptr<TSKNMetaObjectDef> TSKNConstraintDefs::LoadDef(TStream& Stream) const {
    uint8_t Type = ReadStreamInt8(Stream, ecStoredConstraintTypeNotRead);
    // A type byte of 1, a foreign key, has no stored form, so it gets nullptr here and raises.
    std::unique_ptr<TSKNConstraintDef> Def = CreateConstraintDef(Type);
    if (!Def)
        throw ESKNException(ecKeySchemaNameNotWrittenOrConstraintTypeUnknown,
                            "Unknown Constraint Type: '%d'", {static_cast<int>(Type)});
    Def->LoadFromStream(Stream);
    return Def;
}

void TSKNConstraintDefs::Assign(const TSKNMetaObjectDefs& Source) {
    // Without this guard, Clear would free the very definitions the loop then reads.
    if (&Source == this) return;
    Clear();
    for (int32_t i = 0; i < Source.GetCount(); ++i) {
        const auto* SourceDef = dynamic_cast<const TSKNConstraintDef*>(Source.GetDef(i));
        std::unique_ptr<TSKNConstraintDef> Def =
            SourceDef ? CreateConstraintDef(SourceDef->ConstraintType()) : nullptr;
        if (!Def) throw ESKNException(ecForeignKeyNotImplemented, "Not implemented yet");
        Def->Assign(*SourceDef);
        // Each copy is a new object of the source's own class, so the two lists never share
        // definitions.
        InternalAdd(std::move(Def));
    }
}
