// The engine's abstract session and its named objects.

#include "engine/storage/core/base_session.h"

#include <algorithm>

#include "engine/storage/core/metadata.h"

// An ID of -1 marks an object keyed by name. SetObject and lookups rely on that value.
TSKNSessionNamedObject::TSKNSessionNamedObject(std::string_view Name)
    : FObjectID(-1), FName(CutToShortString(Name)) {}

TSKNSessionNamedObject::TSKNSessionNamedObject(int32_t ObjectID) : FObjectID(ObjectID) {}

TSKNBaseSession::~TSKNBaseSession() = default;

void TSKNBaseSession::SetObject(std::unique_ptr<TSKNSessionNamedObject> Value) {
    if (!Value) return;
    // Looks up by name when the ID is -1 and by ID otherwise. An existing object with the same key
    // is destroyed before the new one is appended, so that key leads to one object.
    const TSKNSessionNamedObject* Existing =
        Value->ObjectID() == -1 ? GetObjectByName(Value->Name()) : GetObjectByID(Value->ObjectID());
    if (Existing) RemoveObject(Existing);
    FSessionNamedObjectList.push_back(std::move(Value));
}

TSKNSessionNamedObject* TSKNBaseSession::GetObjectByName(std::string_view ObjectName) const {
    for (const auto& Object : FSessionNamedObjectList)
        if (SameDefName(Object->Name(), ObjectName)) return Object.get();
    return nullptr;
}

TSKNSessionNamedObject* TSKNBaseSession::GetObjectByID(int32_t id) const {
    for (const auto& Object : FSessionNamedObjectList)
        if (Object->ObjectID() == id) return Object.get();
    return nullptr;
}

void TSKNBaseSession::DeleteObject(int32_t id) {
    if (const TSKNSessionNamedObject* Object = GetObjectByID(id)) RemoveObject(Object);
}

void TSKNBaseSession::RemoveObject(const TSKNSessionNamedObject* Object) {
    auto It = std::find_if(FSessionNamedObjectList.begin(), FSessionNamedObjectList.end(),
                           [Object](const auto& Item) { return Item.get() == Object; });
    // Erasing destroys the object through its unique_ptr, so any pointer from GetObjectByName or
    // GetObjectByID to it dangles afterwards.
    if (It != FSessionNamedObjectList.end()) FSessionNamedObjectList.erase(It);
}
