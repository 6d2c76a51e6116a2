/*
 * Tests how a session keeps named objects, each known either by an identifier (name empty) or by a
 * name (identifier -1). The session holds at most one object per identifier and one per name in
 * any letter case; a later object replaces the earlier one. TCountedObject's shared Live counter
 * shows that replaced, deleted and session-held objects are destroyed. Each test that reads the
 * counter resets it first.
 */
#include "engine/storage/core/base_session.h"

#include <gtest/gtest.h>

#include "test_session.h"

namespace {

// Counts live objects so tests see that a replaced or deleted object is freed.
struct TCountedObject : TSKNSessionNamedObject {
    // Static, so it carries over from test to test; tests reset it before counting.
    static inline int Live = 0;
    explicit TCountedObject(std::string_view Name) : TSKNSessionNamedObject(Name) { ++Live; }
    explicit TCountedObject(int32_t ID) : TSKNSessionNamedObject(ID) { ++Live; }
    ~TCountedObject() override { --Live; }
};

// Gives -999 for a null pointer or for an object that is not a sequence value, so a missing or
// wrongly typed object fails the comparison instead of crashing.
int64_t SequenceValueOf(const TSKNSessionNamedObject* Object) {
    auto* Sequence = dynamic_cast<const TSKNSessionNamedObjectSequenceValue*>(Object);
    return Sequence ? Sequence->Value() : -999;
}

}  // namespace

TEST(SessionNamedObject, ByNameOrByIdentifier) {
    TSKNSessionNamedObject ByName("Seq");
    EXPECT_EQ(ByName.ObjectID(), -1);
    EXPECT_EQ(ByName.Name(), "Seq");
    TSKNSessionNamedObject ByID(42);
    EXPECT_EQ(ByID.ObjectID(), 42);
    EXPECT_EQ(ByID.Name(), "");
    // Names are cut to their first 255 characters: 300 'n' become 255.
    TSKNSessionNamedObject Long(std::string(300, 'n'));
    EXPECT_EQ(Long.Name(), std::string(255, 'n'));
    TSKNSessionNamedObjectSequenceValue Sequence(7, -5);
    EXPECT_EQ(Sequence.ObjectID(), 7);
    EXPECT_EQ(Sequence.Value(), -5);
}

TEST(BaseSession, StartsDisconnectedWithoutObjects) {
    TTestSession Session;
    EXPECT_EQ(Session.SessionID(), -1);
    EXPECT_FALSE(Session.InTransaction());
    EXPECT_FALSE(Session.MultiUser());
    EXPECT_FALSE(Session.ReadOnly());
    EXPECT_EQ(Session.MaxSessionCount(), 0);
    EXPECT_EQ(Session.SessionComponentManager(), nullptr);
    EXPECT_EQ(Session.NamedObjectCount(), 0);
    EXPECT_EQ(Session.GetObjectByID(5), nullptr);
    EXPECT_EQ(Session.GetObjectByName("x"), nullptr);
    // Deleting an identifier the session does not hold changes nothing.
    Session.DeleteObject(5);
    EXPECT_EQ(Session.NamedObjectCount(), 0);
}

TEST(BaseSession, OneObjectPerIdentifierTheEarlierOneFreed) {
    TCountedObject::Live = 0;
    {
        TTestSession Session;
        Session.SetObject(std::make_unique<TCountedObject>(7));
        Session.SetObject(std::make_unique<TSKNSessionNamedObjectSequenceValue>(8, 80));
        EXPECT_EQ(TCountedObject::Live, 1);
        // An object of another type still replaces identifier 7, so Live drops from 1 to 0.
        Session.SetObject(std::make_unique<TSKNSessionNamedObjectSequenceValue>(7, 70));
        EXPECT_EQ(TCountedObject::Live, 0) << "the replaced object is freed";
        EXPECT_EQ(Session.NamedObjectCount(), 2);
        EXPECT_EQ(SequenceValueOf(Session.GetObjectByID(7)), 70);
        EXPECT_EQ(SequenceValueOf(Session.GetObjectByID(8)), 80);

        Session.DeleteObject(7);
        EXPECT_EQ(Session.GetObjectByID(7), nullptr);
        EXPECT_EQ(Session.NamedObjectCount(), 1);
        Session.SetObject(std::make_unique<TCountedObject>(9));
        EXPECT_EQ(TCountedObject::Live, 1);
    }
    EXPECT_EQ(TCountedObject::Live, 0) << "the session frees what it holds";
}

TEST(BaseSession, OneObjectPerNameInAnyLetterCase) {
    TCountedObject::Live = 0;
    TTestSession Session;
    Session.SetObject(std::make_unique<TCountedObject>("Seq"));
    // "SEQ" matches "Seq" and replaces it; the later spelling is the one kept, as the lookup below
    // shows.
    Session.SetObject(std::make_unique<TCountedObject>("SEQ"));
    EXPECT_EQ(Session.NamedObjectCount(), 1);
    EXPECT_EQ(TCountedObject::Live, 1);
    ASSERT_NE(Session.GetObjectByName("seq"), nullptr);
    EXPECT_EQ(Session.GetObjectByName("seq")->Name(), "SEQ");

    // Letter case beyond ASCII follows the locale's upper-casing too.
    Session.SetObject(std::make_unique<TCountedObject>("\xE9t\xE9"));  // "été" in windows-1252
    Session.SetObject(std::make_unique<TCountedObject>("\xC9T\xC9"));  // "ÉTÉ"
    // Two, not three: "ÉTÉ" replaced "été" beside "SEQ".
    EXPECT_EQ(Session.NamedObjectCount(), 2);

    // Objects known by identifier and objects known by name never replace one another.
    Session.SetObject(std::make_unique<TCountedObject>(-5));
    // Three: "SEQ", "ÉTÉ" and identifier -5.
    EXPECT_EQ(Session.NamedObjectCount(), 3);
    EXPECT_EQ(Session.GetObjectByName("Other"), nullptr);
}
