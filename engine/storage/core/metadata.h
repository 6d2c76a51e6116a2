// The base of a table's metadata: the definition every field, index and constraint
// definition extends (a name of at most 255 ANSI characters and an object ID), the ordered
// list that owns such definitions and saves and loads them, the checked stream items of
// the saved form, and the hook through which the query engine parses default values.
// A list owns its definitions and holds only definitions of its own kind; a list that fails
// to load is left empty, never half-filled.
#pragma once

#include <cassert>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/stream.h"

class TSKNVariant;
class TSKNMetaObjectDefs;

// ---- The query engine's default-value services --------------------------------------------

// A parsed expression of the query engine as the storage engine keeps it: made by the query
// engine, owned and freed by the definition that holds it, evaluated when a record is made.
class TSKNBaseExpression {
public:
    virtual ~TSKNBaseExpression() = default;
    // The expression's value (its own, not a copy); nullptr when it has nothing to evaluate.
    // Without TrueFalseNullLogic a null result reads as the Boolean false.
    virtual TSKNVariant* GetValue(bool TrueFalseNullLogic) = 0;
};

// The query engine installs these at its start-up. Until it does (or with an entry left
// empty) no default value counts as an expression: every default stays a plain value that
// the field manager converts to the column's type, and no definition holds an expression.
struct TSKNDefaultValueExpressionHook {
    // True when Value is a text that evaluates to something other than itself (a function
    // call such as CURRENT_DATE), not a plain literal; false for every non-text value.
    bool (*IsDefaultValueExpression)(const TSKNVariant& Value) = nullptr;
    // A new expression parsed from Value's text as one value expression. Never raises.
    std::unique_ptr<TSKNBaseExpression> (*ParseForDefaultValueExpression)(
        const TSKNVariant& Value) = nullptr;
};

// Set once while the engine starts; an empty hook removes the services again.
void SetDefaultValueExpressionHook(const TSKNDefaultValueExpressionHook& Hook);
const TSKNDefaultValueExpressionHook& DefaultValueExpressionHook();
// Whether Value is a default-value expression; false while no hook is installed.
bool DefaultValueIsExpression(const TSKNVariant& Value);
// A new parsed expression for Value when it is a default-value expression, else nullptr.
std::unique_ptr<TSKNBaseExpression> CreateDefaultValueExpression(const TSKNVariant& Value);

// ---- Stream items of saved metadata -------------------------------------------------------
// Each item moves through the checked stream routines with the caller's native code, which
// is raised when the stream moves fewer bytes. Numbers are little-endian.

void WriteStreamInt8(TStream& Stream, uint8_t Value, int32_t NativeError);
uint8_t ReadStreamInt8(TStream& Stream, int32_t NativeError);
void WriteStreamInt32(TStream& Stream, int32_t Value, int32_t NativeError);
int32_t ReadStreamInt32(TStream& Stream, int32_t NativeError);
void WriteStreamInt64(TStream& Stream, int64_t Value, int32_t NativeError);
int64_t ReadStreamInt64(TStream& Stream, int32_t NativeError);
// A byte holding 0 or 1; any other stored byte raises NativeError.
void WriteStreamBoolean(TStream& Stream, bool Value, int32_t NativeError);
bool ReadStreamBoolean(TStream& Stream, int32_t NativeError);
// One length byte, then the characters.
// REQUIRES: Text.size() <= 255.
void WriteStreamShortString(TStream& Stream, std::string_view Text, int32_t LengthError,
                            int32_t TextError);
std::string ReadStreamShortString(TStream& Stream, int32_t LengthError, int32_t TextError);
// The bytes between the stream's position and its end.
int64_t StreamBytesLeft(TStream& Stream);
// Refuses a stored count that is negative or that could not fit in the rest of the stream,
// each item taking at least MinItemSize bytes; What names the items in the message.
void CheckStoredCount(TStream& Stream, int32_t Count, int32_t MinItemSize, int32_t NativeError,
                      const char* What);

// ---- Definitions ----------------------------------------------------------------------------

inline constexpr size_t SKNMaxShortStringLength = 255;
// Text cut to the 255 characters of a short string.
std::string CutToShortString(std::string_view Text);
// Names compare ignoring case by the locale's upper-casing of both.
bool SameDefName(std::string_view Left, std::string_view Right);

class TSKNMetaObjectDef {
public:
    TSKNMetaObjectDef() = default;
    virtual ~TSKNMetaObjectDef() = default;
    TSKNMetaObjectDef(const TSKNMetaObjectDef&) = delete;
    TSKNMetaObjectDef& operator=(const TSKNMetaObjectDef&) = delete;

    // Copies name, object ID, schema name and schema ID.
    virtual void Assign(const TSKNMetaObjectDef& Source);
    // The common head of every saved definition: name and object ID.
    virtual void LoadFromStream(TStream& Stream);
    virtual void SaveToStream(TStream& Stream) const;

    const std::string& Name() const { return FName; }
    // Longer names are cut at 255 characters.
    void SetName(std::string_view Value) { FName = CutToShortString(Value); }
    int32_t ObjectID() const { return FObjectID; }
    void SetObjectID(int32_t Value) { FObjectID = Value; }
    // Schema name and ID are kept in memory only.
    const std::string& SchemaName() const { return FSchemaName; }
    void SetSchemaName(std::string_view Value) { FSchemaName = std::string(Value); }
    int32_t SchemaID() const { return FSchemaID; }
    void SetSchemaID(int32_t Value) { FSchemaID = Value; }

    // The fewest bytes a saved head takes.
    static constexpr int32_t MinStoredSize = 5;

protected:
    // Tells the list that holds this definition that its data sizes changed.
    void SizesChanged();

    std::string FName;
    int32_t FObjectID = -1;
    std::string FSchemaName;
    int32_t FSchemaID = -1;

private:
    friend class TSKNMetaObjectDefs;
    // The list that holds the definition; nullptr while it is held by no list.
    TSKNMetaObjectDefs* FOwnerList = nullptr;
};

class TSKNMetaObjectDefs {
public:
    TSKNMetaObjectDefs();
    virtual ~TSKNMetaObjectDefs() = default;
    TSKNMetaObjectDefs(const TSKNMetaObjectDefs&) = delete;
    TSKNMetaObjectDefs& operator=(const TSKNMetaObjectDefs&) = delete;

    virtual int32_t GetCount() const { return static_cast<int32_t>(FDefsList.size()); }
    // Appends Def, which the list takes over, and answers it.
    // REQUIRES: Def is of the list's kind.
    virtual TSKNMetaObjectDef* InternalAdd(std::unique_ptr<TSKNMetaObjectDef> Def);
    // Appends a new definition of the list's own kind; 30339 for a list without a kind.
    virtual TSKNMetaObjectDef* InternalAddCreated();
    // The count of definitions, then each definition. Loading clears the list first; the
    // count is read with 10159 and each definition by LoadDef.
    virtual void LoadFromStream(TStream& Stream);
    virtual void SaveToStream(TStream& Stream) const;
    // Clears the list, then appends a copy of each source definition in order; a name met
    // twice raises 10424.
    virtual void Assign(const TSKNMetaObjectDefs& Source);
    // REQUIRES (all four): the numbers name existing positions (Insert: 0 to GetCount()).
    virtual void Delete(int32_t Index);
    virtual void Insert(int32_t Index, std::unique_ptr<TSKNMetaObjectDef> Def);
    virtual void Move(int32_t CurIndex, int32_t NewIndex);
    virtual void Clear() {
        FDefsList.clear();
        NoteChange();
    }

    // Inline: record conversions and comparisons ask for every field of every record.
    TSKNMetaObjectDef* GetDef(int32_t Index) const {
        assert(Index >= 0 && static_cast<size_t>(Index) < FDefsList.size());
        return FDefsList[static_cast<size_t>(Index)].get();
    }
    // Frees the definition at Index and puts Value in its place.
    void SetDef(int32_t Index, std::unique_ptr<TSKNMetaObjectDef> Value);
    // The first definition with the name (ignoring case) or the object ID; -1 or nullptr when
    // there is none.
    int32_t GetDefNumberByName(std::string_view Name) const;
    TSKNMetaObjectDef* GetDefByName(std::string_view Name) const;
    int32_t GetDefNumberByObjectId(int32_t ObjectID) const;
    TSKNMetaObjectDef* GetDefByObjectId(int32_t ObjectID) const;
    // The count read by the last load.
    int32_t LoadedItemCount() const { return FLoadedItemCount; }
    // Differs from every earlier stamp of any list once the list's definitions, their order or
    // their sizes changed: what was worked out from the list holds while its stamp is the same.
    uint64_t ChangeStamp() const { return FChangeStamp; }
    // A new stamp, then DefsChanged; an owner that changes a listed definition in place calls
    // it too.
    void NoteChange();

    virtual const char* ClassName() const { return "TSKNMetaObjectDefs"; }

protected:
    friend class TSKNMetaObjectDef;
    // Called after every change to which definitions the list holds or their order, and when
    // a held definition's data sizes change: a list that keeps figures taken from its
    // definitions drops them here.
    virtual void DefsChanged() {}
    // A new, unlisted definition of the list's kind; 30339 for a list without a kind.
    virtual std::unique_ptr<TSKNMetaObjectDef> CreateDef() const;
    virtual bool IsOwnKind(const TSKNMetaObjectDef&) const { return true; }
    // The fewest bytes one saved definition takes, to bound a stored count.
    virtual int32_t MinStoredDefSize() const { return TSKNMetaObjectDef::MinStoredSize; }
    // Reads the next saved definition into a new, unlisted definition.
    virtual std::unique_ptr<TSKNMetaObjectDef> LoadDef(TStream& Stream) const;

    std::vector<std::unique_ptr<TSKNMetaObjectDef>> FDefsList;
    int32_t FLoadedItemCount = 0;

private:
    uint64_t FChangeStamp;
};
