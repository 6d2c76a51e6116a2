// Definition and list bases of table metadata, the stream items of the saved form and the
// default-value hook.

#include "engine/storage/core/metadata.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/core/coding.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/streams.h"
#include "engine/storage/core/typed_value.h"
#include "platform/os/text.h"

// ---- Default-value hook -----------------------------------------------------------------------

namespace {
// The installed services, held by value; both entries start as nullptr, so until
// SetDefaultValueExpressionHook runs, every query below answers false or nullptr.
TSKNDefaultValueExpressionHook InstalledHook;
}

void SetDefaultValueExpressionHook(const TSKNDefaultValueExpressionHook& Hook) {
    InstalledHook = Hook;
}

const TSKNDefaultValueExpressionHook& DefaultValueExpressionHook() { return InstalledHook; }

// Both checks are needed: a hook whose test entry is empty counts nothing as an expression, even
// when its parse entry is set.
bool DefaultValueIsExpression(const TSKNVariant& Value) {
    return InstalledHook.IsDefaultValueExpression != nullptr &&
           InstalledHook.IsDefaultValueExpression(Value);
}

std::unique_ptr<TSKNBaseExpression> CreateDefaultValueExpression(const TSKNVariant& Value) {
    // Parsing runs only when both entries are set and the test accepts the value, so a plain
    // literal never reaches the parser.
    if (InstalledHook.ParseForDefaultValueExpression == nullptr || !DefaultValueIsExpression(Value))
        return nullptr;
    return InstalledHook.ParseForDefaultValueExpression(Value);
}

// ---- Stream items -----------------------------------------------------------------------------

void WriteStreamInt8(TStream& Stream, uint8_t Value, int32_t NativeError) {
    WriteStreamBuffer(&Value, 1, Stream, NativeError);
}

uint8_t ReadStreamInt8(TStream& Stream, int32_t NativeError) {
    uint8_t Value = 0;
    ReadStreamBuffer(&Value, 1, Stream, NativeError);
    return Value;
}

void WriteStreamInt32(TStream& Stream, int32_t Value, int32_t NativeError) {
    uint8_t Image[4];
    // The cast to uint32_t keeps the bit pattern, so a negative number such as the unset object ID
    // -1 is stored as four 0xFF bytes and DecodeInt32 gives -1 back.
    EncodeFixed32(Image, static_cast<uint32_t>(Value));
    WriteStreamBuffer(Image, 4, Stream, NativeError);
}

int32_t ReadStreamInt32(TStream& Stream, int32_t NativeError) {
    uint8_t Image[4];
    ReadStreamBuffer(Image, 4, Stream, NativeError);
    return DecodeInt32(Image);
}

void WriteStreamInt64(TStream& Stream, int64_t Value, int32_t NativeError) {
    uint8_t Image[8];
    EncodeFixed64(Image, static_cast<uint64_t>(Value));
    WriteStreamBuffer(Image, 8, Stream, NativeError);
}

int64_t ReadStreamInt64(TStream& Stream, int32_t NativeError) {
    uint8_t Image[8];
    ReadStreamBuffer(Image, 8, Stream, NativeError);
    return DecodeInt64(Image);
}

void WriteStreamBoolean(TStream& Stream, bool Value, int32_t NativeError) {
    WriteStreamInt8(Stream, Value ? 1 : 0, NativeError);
}

bool ReadStreamBoolean(TStream& Stream, int32_t NativeError) {
    uint8_t Value = ReadStreamInt8(Stream, NativeError);
    // Any byte other than 0 or 1 is refused rather than read as true; a stored 2, for example,
    // raises NativeError with "Stored flag holds 2".
    if (Value > 1)
        throw ESKNException(NativeError, "Stored flag holds %d instead of 0 or 1",
                            {static_cast<int>(Value)});
    return Value == 1;
}

void WriteStreamShortString(TStream& Stream, std::string_view Text, int32_t LengthError,
                            int32_t TextError) {
    assert(Text.size() <= SKNMaxShortStringLength);
    // The length travels in a single byte, so callers cut longer text with CutToShortString before
    // saving; an empty text writes only the length byte 0.
    WriteStreamInt8(Stream, static_cast<uint8_t>(Text.size()), LengthError);
    if (!Text.empty())
        WriteStreamBuffer(Text.data(), static_cast<int32_t>(Text.size()), Stream, TextError);
}

std::string ReadStreamShortString(TStream& Stream, int32_t LengthError, int32_t TextError) {
    // The string is sized from the length byte (0 to 255) and then overwritten by the read; a
    // length of 0 reads nothing further.
    std::string Text(ReadStreamInt8(Stream, LengthError), '\0');
    if (!Text.empty())
        ReadStreamBuffer(Text.data(), static_cast<int32_t>(Text.size()), Stream, TextError);
    return Text;
}

int64_t StreamBytesLeft(TStream& Stream) {
    int64_t Left = Stream.Size() - Stream.Position();
    // A position past the end counts as 0 bytes left rather than a negative number.
    return Left > 0 ? Left : 0;
}

void CheckStoredCount(TStream& Stream, int32_t Count, int32_t MinItemSize, int32_t NativeError,
                      const char* What) {
    assert(MinItemSize > 0);
    // The product is taken in 64 bits so a huge count cannot overflow; with 1000 items of at least
    // 5 bytes, a stream with only 4000 bytes left is refused before any definition is created.
    if (Count < 0 || static_cast<int64_t>(Count) * MinItemSize > StreamBytesLeft(Stream))
        throw ESKNException(NativeError, "Stored count of %s is invalid: %d", {What, Count});
}

// ---- TSKNMetaObjectDef ---------------------------------------------------------------------

std::string CutToShortString(std::string_view Text) {
    return std::string(Text.substr(0, SKNMaxShortStringLength));
}

bool SameDefName(std::string_view Left, std::string_view Right) {
    return AnsiSameUpperCase(Left, Right);
}

// FOwnerList is deliberately not copied, so the target stays attached to its own list.
void TSKNMetaObjectDef::Assign(const TSKNMetaObjectDef& Source) {
    FName = Source.FName;
    FObjectID = Source.FObjectID;
    FSchemaName = Source.FSchemaName;
    FSchemaID = Source.FSchemaID;
}

// Only the saved head (1 length byte plus 4 ID bytes, the 5 of MinStoredSize) is read; the schema
// name and ID keep whatever they held.
void TSKNMetaObjectDef::LoadFromStream(TStream& Stream) {
    FName = ReadStreamShortString(Stream, ecStoredDefinitionNameLengthNotRead,
                                  ecStoredDefinitionNameNotRead);
    FObjectID = ReadStreamInt32(Stream, ecStoredDefinitionObjectIDNotRead);
}

void TSKNMetaObjectDef::SaveToStream(TStream& Stream) const {
    WriteStreamShortString(Stream, FName, ecDefinitionNameLengthNotWritten,
                           ecDefinitionNameNotWritten);
    WriteStreamInt32(Stream, FObjectID, ecDefinitionObjectIDNotWritten);
}

// ---- TSKNMetaObjectDefs --------------------------------------------------------------------

namespace {

uint64_t NewChangeStamp() {
    static std::atomic<uint64_t> LastStamp{0};
    // The counter is shared by every list in the process and its first stamp is 1; the atomic add
    // gives lists on different threads distinct stamps, and relaxed order suffices since only
    // uniqueness is used.
    return LastStamp.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

TSKNMetaObjectDefs::TSKNMetaObjectDefs() : FChangeStamp(NewChangeStamp()) {}

void TSKNMetaObjectDefs::NoteChange() {
    // The new stamp is set before DefsChanged runs, so an override that recomputes figures already
    // sees the stamp they will belong to.
    FChangeStamp = NewChangeStamp();
    DefsChanged();
}

void TSKNMetaObjectDef::SizesChanged() {
    // A definition held by no list has no one to tell.
    if (FOwnerList != nullptr) FOwnerList->NoteChange();
}

TSKNMetaObjectDef* TSKNMetaObjectDefs::InternalAdd(std::unique_ptr<TSKNMetaObjectDef> Def) {
    assert(Def && IsOwnKind(*Def));
    // The owner is set before the definition is moved into the vector; the result is taken from
    // back() because Def is empty after the move.
    Def->FOwnerList = this;
    FDefsList.push_back(std::move(Def));
    NoteChange();
    return FDefsList.back().get();
}

TSKNMetaObjectDef* TSKNMetaObjectDefs::InternalAddCreated() { return InternalAdd(CreateDef()); }

std::unique_ptr<TSKNMetaObjectDef> TSKNMetaObjectDefs::CreateDef() const {
    // Lists of a definite kind override this; the base list cannot create definitions, so
    // InternalAddCreated and LoadFromStream raise here.
    throw ESKNException(ecDefinitionKindMissing, "The method '%s' not overrided in class '%s'",
                        {"InternalAddCreated", ClassName()});
}

void TSKNMetaObjectDefs::LoadFromStream(TStream& Stream) {
    // Clearing first means a failure anywhere below leaves the list empty.
    Clear();
    // The count is stored before it is checked, so LoadedItemCount reports the stored value even
    // when the check refuses it.
    FLoadedItemCount = ReadStreamInt32(Stream, ecStoredDefinitionCountInvalid);
    CheckStoredCount(Stream, FLoadedItemCount, MinStoredDefSize(), ecStoredDefinitionCountInvalid,
                     "definitions");
    // Filled aside, so that a damaged stream leaves the list empty.
    std::vector<std::unique_ptr<TSKNMetaObjectDef>> Defs;
    // A definition that fails to load throws out of the loop; the local vector then frees those
    // read so far and FDefsList stays empty.
    for (int32_t i = 0; i < FLoadedItemCount; ++i) Defs.push_back(LoadDef(Stream));
    for (const auto& Def : Defs) Def->FOwnerList = this;
    FDefsList = std::move(Defs);
    // One change is noted for the whole load, not one per definition.
    NoteChange();
}

std::unique_ptr<TSKNMetaObjectDef> TSKNMetaObjectDefs::LoadDef(TStream& Stream) const {
    std::unique_ptr<TSKNMetaObjectDef> Def = CreateDef();
    Def->LoadFromStream(Stream);
    return Def;
}

void TSKNMetaObjectDefs::SaveToStream(TStream& Stream) const {
    WriteStreamInt32(Stream, GetCount(), ecDefinitionCountNotWritten);
    for (const auto& Def : FDefsList) Def->SaveToStream(Stream);
}

void TSKNMetaObjectDefs::Assign(const TSKNMetaObjectDefs& Source) {
    // Without this guard Clear would empty the source before it is copied.
    if (&Source == this) return;
    Clear();
    // A short list is searched for each name; a long one (a wide table's fields, copied at
    // every open) compares the names' upper-case forms once each, in order.
    constexpr size_t SearchedUpTo = 8;
    // Sorting pairs puts equal names next to each other ordered by source index, so each later
    // member of a pair is an index whose name already appeared earlier.
    if (Source.FDefsList.size() > SearchedUpTo) {
        std::vector<std::pair<std::string, size_t>> Keys;
        Keys.reserve(Source.FDefsList.size());
        for (size_t i = 0; i < Source.FDefsList.size(); ++i)
            Keys.emplace_back(AnsiUpperCase(Source.FDefsList[i]->Name()), i);
        std::sort(Keys.begin(), Keys.end());
        // The name reported is the one a search in list order would have found twice first.
        size_t Duplicate = Source.FDefsList.size();
        for (size_t k = 1; k < Keys.size(); ++k)
            if (Keys[k].first == Keys[k - 1].first) Duplicate = std::min(Duplicate, Keys[k].second);
        FDefsList.reserve(Source.FDefsList.size());
        for (size_t i = 0; i < Duplicate && i < Source.FDefsList.size(); ++i)
            InternalAddCreated()->Assign(*Source.FDefsList[i]);
        if (Duplicate < Source.FDefsList.size())
            throw ESKNException(ecDuplicateFieldName, "Duplicate field name %s",
                                {Source.FDefsList[Duplicate]->Name()});
        return;
    }
    for (const auto& SourceDef : Source.FDefsList) {
        // Each name is searched among the copies added so far, so the first repeat in source order
        // raises after the earlier definitions were copied, the same state the long path leaves.
        if (GetDefByName(SourceDef->Name()) != nullptr)
            throw ESKNException(ecDuplicateFieldName, "Duplicate field name %s",
                                {SourceDef->Name()});
        // Assign is virtual, so the created definition copies the fields of its own kind.
        InternalAddCreated()->Assign(*SourceDef);
    }
}

void TSKNMetaObjectDefs::Delete(int32_t Index) {
    assert(Index >= 0 && Index < GetCount());
    // Erasing the owning pointer frees the definition.
    FDefsList.erase(FDefsList.begin() + Index);
    NoteChange();
}

void TSKNMetaObjectDefs::Insert(int32_t Index, std::unique_ptr<TSKNMetaObjectDef> Def) {
    assert(Index >= 0 && Index <= GetCount());
    assert(Def && IsOwnKind(*Def));
    Def->FOwnerList = this;
    // Index equal to GetCount() appends.
    FDefsList.insert(FDefsList.begin() + Index, std::move(Def));
    NoteChange();
}

void TSKNMetaObjectDefs::Move(int32_t CurIndex, int32_t NewIndex) {
    assert(CurIndex >= 0 && CurIndex < GetCount() && NewIndex >= 0 && NewIndex < GetCount());
    if (CurIndex == NewIndex) return;
    // The definition is taken out before erasing, and NewIndex counts in the shortened list:
    // moving 0 to 2 in [A, B, C] gives [B, C, A].
    std::unique_ptr<TSKNMetaObjectDef> Def = std::move(FDefsList[static_cast<size_t>(CurIndex)]);
    FDefsList.erase(FDefsList.begin() + CurIndex);
    FDefsList.insert(FDefsList.begin() + NewIndex, std::move(Def));
    NoteChange();
}

void TSKNMetaObjectDefs::SetDef(int32_t Index, std::unique_ptr<TSKNMetaObjectDef> Value) {
    assert(Index >= 0 && Index < GetCount());
    assert(Value && IsOwnKind(*Value));
    Value->FOwnerList = this;
    // The replaced definition is freed by this assignment.
    FDefsList[static_cast<size_t>(Index)] = std::move(Value);
    NoteChange();
}

int32_t TSKNMetaObjectDefs::GetDefNumberByName(std::string_view Name) const {
    for (size_t i = 0; i < FDefsList.size(); ++i)
        if (SameDefName(FDefsList[i]->Name(), Name)) return static_cast<int32_t>(i);
    return -1;
}

TSKNMetaObjectDef* TSKNMetaObjectDefs::GetDefByName(std::string_view Name) const {
    int32_t Index = GetDefNumberByName(Name);
    return Index < 0 ? nullptr : GetDef(Index);
}

int32_t TSKNMetaObjectDefs::GetDefNumberByObjectId(int32_t ObjectID) const {
    for (size_t i = 0; i < FDefsList.size(); ++i)
        if (FDefsList[i]->ObjectID() == ObjectID) return static_cast<int32_t>(i);
    return -1;
}

TSKNMetaObjectDef* TSKNMetaObjectDefs::GetDefByObjectId(int32_t ObjectID) const {
    int32_t Index = GetDefNumberByObjectId(ObjectID);
    return Index < 0 ? nullptr : GetDef(Index);
}
