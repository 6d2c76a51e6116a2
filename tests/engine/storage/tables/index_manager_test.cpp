/*
 * Exercises the index manager through a test table, checking that indexes stay in key order as
 * records are inserted, updated and deleted, and that they return to their earlier state when an
 * operation fails. Each test adds definitions to a TTestTable, calls Create, then drives the
 * manager directly or through the table's Insert, Update and Delete helpers. It reads each index's
 * record order back with IndexOrder. Flags on T.Table->Indexes steer the test indexes
 * (RefusingIndex, MoveRootOnAdd, FailNextBuild), and the Rebuilds and Log fields there record what
 * the manager did. The cursor's session is expected to be 7 throughout.
 */
#include "engine/storage/tables/index_manager.h"

#include <gtest/gtest.h>

#include "engine/storage/btree/record_index.h"
#include "engine/storage/core/streams.h"
#include "error_codes.h"
#include "platform/db/string_list.h"
#include "test_table.h"

namespace {

// The three lists of a key over one field, ascending and case-sensitive.
struct TKeyLists {
    // Each list gets exactly one entry, so the key is the given field alone; the lists are passed
    // to the manager as names, orders and cases, in that order.
    explicit TKeyLists(const std::string& Field) {
        Names.Add(Field);
        Orders.Add("ASC");
        Cases.Add("CASE");
    }
    TStringList Names, Orders, Cases;
};

// The definition is dereferenced without a null check, so the name must exist in the table's
// definitions.
TSKNIndexDef& DefNamed(TTestTable& T, const std::string& Name) {
    return *T.Table->IndexManager()->IndexDefs().GetIndexDefByName(Name);
}

TEST(IndexManager, TemporaryIndexesGetFreshGuidNamesAndTheirSessionsState) {
    TTestTable T;
    T.Create();
    T.Insert(T.Row(1, "Ann"));
    TSKNBaseIndexManager& Manager = *T.Table->IndexManager();
    TKeyLists Key("NAME");
    // The same key lists are used twice on purpose: CreateTemporaryIndex still makes a second
    // index with its own name rather than reusing the first.
    const int32_t First =
        Manager.CreateTemporaryIndex(T.Cursor.get(), Key.Names, Key.Orders, Key.Cases);
    const int32_t Second =
        Manager.CreateTemporaryIndex(T.Cursor.get(), Key.Names, Key.Orders, Key.Cases);
    const auto* Def1 = static_cast<TSKNIndexDef*>(Manager.IndexDefs().GetDefByObjectId(First));
    const auto* Def2 = static_cast<TSKNIndexDef*>(Manager.IndexDefs().GetDefByObjectId(Second));
    // "TEMPORARY_INDEX_" and a braced GUID in capitals: H for a hexadecimal digit.
    const std::string Form = "TEMPORARY_INDEX_{HHHHHHHH-HHHH-HHHH-HHHH-HHHHHHHHHHHH}";
    // Lengths must match first; then each H in Form accepts only 0-9 or A-F, so a lowercase digit
    // fails, and every other position must equal Form's character exactly.
    auto HasForm = [&Form](const std::string& Name) {
        if (Name.size() != Form.size()) return false;
        for (size_t i = 0; i < Form.size(); ++i) {
            const bool Hex =
                (Name[i] >= '0' && Name[i] <= '9') || (Name[i] >= 'A' && Name[i] <= 'F');
            if (Form[i] == 'H' ? !Hex : Name[i] != Form[i]) return false;
        }
        return true;
    };
    EXPECT_TRUE(HasForm(Def1->Name())) << Def1->Name();
    EXPECT_TRUE(HasForm(Def2->Name())) << Def2->Name();
    EXPECT_NE(Def1->Name(), Def2->Name());
    EXPECT_TRUE(Def1->Temporary());
    EXPECT_FALSE(Def1->Unique() || Def1->Primary());
    // The definition records the session that created it, which DropTemporaryIndexes later selects
    // by.
    EXPECT_EQ(Def1->SessionID(), 7);
    // The definition starts at the record manager's current state; SynchronizeTemporaryIndexes
    // compares these two to decide on a rebuild.
    EXPECT_EQ(Def1->TableState(), T.Table->RecordManager()->TableState());
    EXPECT_EQ(Def1->GetIndexColumn(0)->FieldName(), "NAME");
    EXPECT_EQ(T.IndexOrder(Def1->Name()).size(), 1u);
    // A temporary index takes its pages from the temporary store.
    EXPECT_EQ(Manager.GetPageManager(*Manager.OpenIndex(First)), Manager.TemporaryPageManager());

    // IsCreated starts true so the check below proves FindOrCreateIndex cleared it; an existing
    // index on the same key is returned, and that is First, the older of the two.
    bool IsCreated = true;
    EXPECT_EQ(
        Manager.FindOrCreateIndex(T.Cursor.get(), Key.Names, Key.Orders, Key.Cases, IsCreated),
        First);
    EXPECT_FALSE(IsCreated);
}

TEST(IndexManager, IndexesFollowInsertsUpdatesAndDeletes) {
    TTestTable T;
    T.AddIndexDef("ByAge", {"AGE"});
    T.AddIndexDef("ByName", {"NAME"});
    T.Create();
    // Ages are Ann 50, Bob 20, Cid 30, so ByAge reads Bob, Cid, Ann while ByName reads them
    // alphabetically.
    const TSKNPageItemID Ann = T.Insert(T.Row(1, "Ann", 50));
    const TSKNPageItemID Bob = T.Insert(T.Row(2, "Bob", 20));
    const TSKNPageItemID Cid = T.Insert(T.Row(3, "Cid", 30));
    EXPECT_EQ(T.IndexOrder("ByAge"), (std::vector<TSKNPageItemID>{Bob, Cid, Ann}));
    EXPECT_EQ(T.IndexOrder("ByName"), (std::vector<TSKNPageItemID>{Ann, Bob, Cid}));
    // Three inserts bring the table state to 3, and every index definition is kept at that state.
    EXPECT_EQ(DefNamed(T, "ByAge").TableState(), 3);

    // Ann becomes Zed aged 10: first by age, last by name, and the update moves the state on to 4.
    T.Update(Ann, T.Row(1, "Zed", 10));
    EXPECT_EQ(T.IndexOrder("ByAge"), (std::vector<TSKNPageItemID>{Ann, Bob, Cid}));
    EXPECT_EQ(T.IndexOrder("ByName"), (std::vector<TSKNPageItemID>{Bob, Cid, Ann}));
    EXPECT_EQ(DefNamed(T, "ByName").TableState(), 4);

    // The cursor's buffer holds nothing of the record: the entries go by the stored keys.
    ASSERT_TRUE(T.Delete(Cid));
    EXPECT_EQ(T.IndexOrder("ByAge"), (std::vector<TSKNPageItemID>{Ann, Bob}));
    EXPECT_EQ(T.IndexOrder("ByName"), (std::vector<TSKNPageItemID>{Bob, Ann}));
    EXPECT_EQ(DefNamed(T, "ByAge").TableState(), 5);

    // A record that is gone leaves every index as it was.
    EXPECT_FALSE(T.Delete(Cid));
    EXPECT_EQ(T.IndexOrder("ByAge"), (std::vector<TSKNPageItemID>{Ann, Bob}));
    EXPECT_EQ(DefNamed(T, "ByAge").TableState(), 5);
}

// An entry one index refuses is kept by none: an insert's entries in the indexes before it come
// out again; an update's new entries do too, and the old ones go back once the store has the
// old record again.
TEST(IndexManager, AnEntryOneIndexRefusesIsKeptByNone) {
    TTestTable T;
    // Each index is keyed on its own field: ByAge on AGE, ByName on NAME, any other on ID.
    for (const char* Name : {"ByAge", "ByName", "ByID"})
        T.AddIndexDef(Name, {Name == std::string("ByAge")    ? "AGE"
                             : Name == std::string("ByName") ? "NAME"
                                                             : "ID"});
    T.Create();
    const TSKNPageItemID Ann = T.Insert(T.Row(1, "Ann", 50));
    const TSKNPageItemID Bob = T.Insert(T.Row(2, "Bob", 20));
    // Order before any failure: by age Bob 20 precedes Ann 50, while by name and by ID Ann comes
    // first.
    const std::vector<TSKNPageItemID> ByAge{Bob, Ann}, ByName{Ann, Bob}, ByID{Ann, Bob};
    auto ExpectIndexesAsBefore = [&] {
        EXPECT_EQ(T.IndexOrder("ByAge"), ByAge);
        EXPECT_EQ(T.IndexOrder("ByName"), ByName);
        EXPECT_EQ(T.IndexOrder("ByID"), ByID);
    };
    TSKNBaseIndexManager& Manager = *T.Table->IndexManager();
    TSKNCursor& Cursor = *T.Cursor;

    std::vector<uint8_t> Old = T.Row(1, "Ann", 50), New = T.Row(1, "Zed", 10);
    // The edit buffer holds Ann's old row and the current buffer the new one; UpdateRecord reads
    // keys from both.
    Cursor.SetEditRecordBuffer(Old.data());
    Cursor.SetCurrentRecordBuffer(New.data());
    Cursor.CurrentRecordID = Ann;
    for (const char* Refusing : {"ByAge", "ByName", "ByID"}) {
        SCOPED_TRACE(Refusing);
        // With no index refusing, the call with true runs first. The failing call then leaves
        // every index holding only Bob, so neither Ann entry survives, and both cursor buffers
        // stay where they were.
        T.Table->Indexes.RefusingIndex.clear();
        Manager.UpdateRecord(&Cursor, true);
        T.Table->Indexes.RefusingIndex = Refusing;
        // The failing update must yield code 4 whichever of the three indexes refuses.
        EXPECT_EQ(CodeOf([&] { Manager.UpdateRecord(&Cursor, false); }), 4);
        for (const char* Name : {"ByAge", "ByName", "ByID"})
            EXPECT_EQ(T.IndexOrder(Name), std::vector<TSKNPageItemID>{Bob}) << Name;
        EXPECT_EQ(Cursor.CurrentRecordBuffer(), New.data());
        EXPECT_EQ(Cursor.EditRecordBuffer(), Old.data());
        T.Table->Indexes.RefusingIndex.clear();
        // RestoreUpdatedEntries puts Ann's old entries back after the failure, so every index
        // reads as it did before.
        Manager.RestoreUpdatedEntries(&Cursor);
        ExpectIndexesAsBefore();
    }

    std::vector<uint8_t> Cid = T.Row(3, "Cid", 30);
    // Only the second and third indexes refuse here, so the entry already added to the indexes
    // before the refusing one must come out again.
    for (const char* Refusing : {"ByName", "ByID"}) {
        SCOPED_TRACE(Refusing);
        T.Table->Indexes.RefusingIndex = Refusing;
        TSKNPageItemID CidID;
        // Cid is stored directly and then indexed through InsertRecord; deleting it afterwards
        // lets each round start from the same store.
        ASSERT_TRUE(T.Table->Records().AddRecord(7, Cid.data(), CidID));
        Cursor.SetCurrentRecordBuffer(Cid.data());
        Cursor.CurrentRecordID = CidID;
        EXPECT_EQ(CodeOf([&] { Manager.InsertRecord(&Cursor); }), 4);
        ASSERT_TRUE(T.Table->Records().DeleteRecord(7, CidID));
        ExpectIndexesAsBefore();
    }
}

TEST(IndexManager, TheStoredDefinitionTakesTheRootAnIndexMovedTo) {
    TTestTable T;
    T.AddIndexDef("ByAge", {"AGE"});
    T.Create();
    // With MoveRootOnAdd the test index moves its root whenever an entry is added, so the stored
    // definition must pick up each new root page.
    T.Table->Indexes.MoveRootOnAdd = true;
    const int32_t Before = DefNamed(T, "ByAge").RootPageNo();
    const TSKNPageItemID Ann = T.Insert(T.Row(1, "Ann", 50));
    const int32_t AfterInsert = DefNamed(T, "ByAge").RootPageNo();
    EXPECT_NE(AfterInsert, Before);
    EXPECT_EQ(T.IndexOrder("ByAge"), std::vector<TSKNPageItemID>{Ann});
    // The move of an entry on update may split the root as well.
    T.Update(Ann, T.Row(1, "Ann", 60));
    // The update's re-added entry moves the root again, and the stored definition follows it.
    EXPECT_NE(DefNamed(T, "ByAge").RootPageNo(), AfterInsert);
    EXPECT_EQ(T.IndexOrder("ByAge"), std::vector<TSKNPageItemID>{Ann});
}

TEST(IndexManager, AFailedBuildRemovesItsDefinition) {
    TTestTable Failing;
    Failing.AddIndexDef("ByAge", {"AGE"});
    Failing.AddIndexDef("ByName", {"NAME"});
    Failing.Table->Indexes.FailNextBuild = true;
    // The first definition's build fails and Create reports code 1; only that definition is
    // removed.
    EXPECT_EQ(CodeOf([&] { Failing.Create(); }), 1);
    ASSERT_EQ(Failing.Table->IndexManager()->IndexDefs().GetCount(), 1);
    EXPECT_EQ(Failing.Table->IndexManager()->IndexDefs().GetDef(0)->Name(), "ByName");
    // The index after the failed one is built all the same, and keeps up with the records.
    EXPECT_NE(DefNamed(Failing, "ByName").RootPageNo(), -1);
    const TSKNPageItemID Cid = Failing.Insert(Failing.Row(3, "Cid"));
    EXPECT_EQ(Failing.IndexOrder("ByName"), std::vector<TSKNPageItemID>{Cid});

    TTestTable T;
    T.AddIndexDef("ByName", {"NAME"});
    T.Create();
    const TSKNIndexDefs& Defs = T.Table->IndexManager()->IndexDefs();

    // Added lives outside the table. On success CreateIndex writes the new object ID and root page
    // back into it, as the checks after the retry show.
    auto AddedDef = MakeIndexDef("ByID", {"ID"});
    TSKNIndexDef& Added = *AddedDef;
    T.Table->Indexes.FailNextBuild = true;
    EXPECT_EQ(CodeOf([&] { T.Table->IndexManager()->CreateIndex(T.Cursor.get(), Added); }), 1);
    EXPECT_EQ(Defs.GetCount(), 1);
    // A failed build leaves no index open and no definition added.
    EXPECT_EQ(T.Table->IndexManager()->OpenIndexCount(), 0);
    // The same index builds on the next try, with the records already there.
    const TSKNPageItemID Ann = T.Insert(T.Row(1, "Ann"));
    const int32_t ID = T.Table->IndexManager()->CreateIndex(T.Cursor.get(), Added);
    EXPECT_EQ(Added.ObjectID(), ID);
    EXPECT_EQ(T.IndexOrder("ByID"), std::vector<TSKNPageItemID>{Ann});
    EXPECT_EQ(DefNamed(T, "ByID").RootPageNo(), Added.RootPageNo());
}

TEST(IndexManager, OpeningAndEmptyingIndexes) {
    TTestTable T;
    T.AddIndexDef("ByAge", {"AGE"});
    T.Create();
    TSKNBaseIndexManager& Manager = *T.Table->IndexManager();
    const int32_t ID = DefNamed(T, "ByAge").ObjectID();
    std::string Message;
    // An ID 100 past a real one names no index, so opening it raises ecIndexNotFound with a
    // readable message.
    EXPECT_EQ(CodeOf([&] { Manager.OpenIndex(ID + 100); }, &Message), ecIndexNotFound);
    EXPECT_NE(Message.find("Index not found"), std::string::npos);

    T.Insert(T.Row(1, "Ann", 50));
    TSKNIndex* Open = Manager.OpenIndex(ID);
    // A second OpenIndex returns the object already open rather than a new one.
    EXPECT_EQ(Manager.OpenIndex(ID), Open);
    EXPECT_EQ(Manager.FindOpenIndex(ID), Open);
    // The index works from a copy of its definition.
    EXPECT_NE(Open->IndexDef(), &DefNamed(T, "ByAge"));
    EXPECT_EQ(Open->IndexDef()->Name(), "ByAge");
    // A permanent index takes its pages from the main page manager, unlike a temporary one.
    EXPECT_EQ(Manager.GetPageManager(*Open), Manager.PageManager());

    // EmptyIndex closes the index and drops its entries; the next insert opens it again.
    T.Table->EmptyIndex(ID, 7);
    EXPECT_EQ(Manager.FindOpenIndex(ID), nullptr);
    EXPECT_TRUE(T.IndexOrder("ByAge").empty());
    const TSKNPageItemID Bob = T.Insert(T.Row(2, "Bob", 20));
    EXPECT_NE(Manager.FindOpenIndex(ID), nullptr);
    EXPECT_EQ(T.IndexOrder("ByAge"), std::vector<TSKNPageItemID>{Bob});
    // Closing an index that is already closed does nothing, so the open count still ends at 0.
    Manager.CloseIndex(ID);
    Manager.CloseIndex(ID);
    EXPECT_EQ(Manager.OpenIndexCount(), 0);
}

TEST(IndexManager, SynchronizingRebuildsOnlyTemporaryIndexesThatFellBehind) {
    TTestTable T;
    T.AddIndexDef("ByAge", {"AGE"});
    T.Create();
    TSKNBaseIndexManager& Manager = *T.Table->IndexManager();
    TKeyLists Key("NAME");
    const int32_t Temporary =
        Manager.CreateTemporaryIndex(T.Cursor.get(), Key.Names, Key.Orders, Key.Cases);
    bool IsChanged = true;
    // Right after creation the temporary index matches the table state, so nothing is rebuilt and
    // IsChanged is cleared.
    Manager.SynchronizeTemporaryIndexes(T.Cursor.get(), IsChanged);
    EXPECT_FALSE(IsChanged);

    // Records stored without the indexes (as another session's rolled-back work leaves it).
    auto Row = T.Row(1, "Ann", 5);
    TSKNPageItemID ID;
    // Adding through the record manager moves the table state without touching any index, so the
    // temporary index falls behind.
    T.Table->RecordManager()->AddRecord(7, Row.data(), ID);
    Manager.SynchronizeTemporaryIndexes(T.Cursor.get(), IsChanged);
    EXPECT_TRUE(IsChanged);
    // Exactly one rebuild happens; ByAge is permanent and is not rebuilt, so it stays empty.
    EXPECT_EQ(T.Table->Indexes.Rebuilds, 1);
    const auto* Def = static_cast<TSKNIndexDef*>(Manager.IndexDefs().GetDefByObjectId(Temporary));
    EXPECT_EQ(Def->TableState(), T.Table->RecordManager()->TableState());
    EXPECT_EQ(T.IndexOrder(Def->Name()), std::vector<TSKNPageItemID>{ID});
    EXPECT_TRUE(T.IndexOrder("ByAge").empty());
    // The rebuilt index now matches the table state, so a second pass rebuilds nothing.
    Manager.SynchronizeTemporaryIndexes(T.Cursor.get(), IsChanged);
    EXPECT_FALSE(IsChanged);
    EXPECT_EQ(T.Table->Indexes.Rebuilds, 1);

    // Dropping session 7's temporary indexes leaves only the permanent ByAge.
    Manager.DropTemporaryIndexes(7);
    EXPECT_EQ(Manager.IndexDefs().GetCount(), 1);
    EXPECT_EQ(Manager.IndexDefs().GetDef(0)->Name(), "ByAge");
}

TEST(IndexManager, NavigationInKeyOrderGoesOnFromARecordThatIsGone) {
    TTestTable T;
    T.AddIndexDef("ByAge", {"AGE"});
    T.Create();
    const TSKNPageItemID Old = T.Insert(T.Row(1, "Old", 90));
    const TSKNPageItemID Young = T.Insert(T.Row(2, "Young", 10));
    const TSKNPageItemID Middle = T.Insert(T.Row(3, "Middle", 50));

    // The buffer is sized to the table's record buffer and receives the record that navigation
    // finds.
    std::vector<uint8_t> Buffer(static_cast<size_t>(T.Table->RecordBufferSize()));
    TSKNNavigationInfo Info;
    Info.IndexID = DefNamed(T, "ByAge").ObjectID();
    Info.RecordBuffer = Buffer.data();
    Info.GetRecordMode = grmNext;
    // Age order is Young 10, Middle 50, Old 90, so grmNext from Young finds Middle.
    Info.RecordID = Young;
    T.Table->IndexManager()->GetRecordBuffer(7, Info, nullptr, 0);
    EXPECT_EQ(Info.GetRecordResult, grrOK);
    EXPECT_EQ(Info.RecordID, Middle);
    EXPECT_EQ(Buffer, T.Row(3, "Middle", 50));

    // Middle is deleted while the buffer still holds its key: the next record is the one after
    // that key, found without Middle's entry.
    ASSERT_TRUE(T.Delete(Middle));
    const std::vector<uint8_t> MiddleRow = T.Row(3, "Middle", 50);
    Info.RecordID = Middle;
    // The buffer is reloaded with Middle's row because navigation from a gone record works from
    // the key in the buffer. The next key after 50 is Old's 90, found by the closest-key search
    // the log records.
    std::copy(MiddleRow.begin(), MiddleRow.end(), Buffer.begin());
    T.Table->IndexManager()->GetRecordBuffer(7, Info, nullptr, 0);
    EXPECT_EQ(Info.GetRecordResult, grrOK);
    EXPECT_EQ(Info.RecordID, Old);
    EXPECT_EQ(T.Table->Indexes.Log.back(), "closest ByAge");

    Info.RecordID = Middle;
    std::copy(MiddleRow.begin(), MiddleRow.end(), Buffer.begin());
    // Going back from the same key 50 finds Young's 10.
    Info.GetRecordMode = grmPrior;
    T.Table->IndexManager()->GetRecordBuffer(7, Info, nullptr, 0);
    EXPECT_EQ(Info.RecordID, Young);
}

TEST(IndexManager, DefinitionsRoundTripWithoutTemporaryIndexes) {
    TTestTable T;
    T.AddIndexDef("ByAge", {"AGE"});
    T.AddIndexDef("UniqueName", {"NAME"}, true);
    T.Create();
    TKeyLists Key("ID");
    // The temporary index on ID is created before saving so the round trip can show it is left
    // out.
    T.Table->IndexManager()->CreateTemporaryIndex(T.Cursor.get(), Key.Names, Key.Orders, Key.Cases);
    TSKNMemoryStream Stream;
    T.Table->IndexManager()->SaveMetadata(Stream);
    Stream.SetPosition(0);

    // A fresh manager over the same table reads the saved definitions back from the stream.
    TSKNBaseIndexManager Loaded(T.Table, nullptr);
    Loaded.LoadMetadata(Stream);
    ASSERT_EQ(Loaded.IndexDefs().GetCount(), 2);
    EXPECT_EQ(Loaded.IndexDefs().GetIndexDef(1)->Name(), "UniqueName");
    EXPECT_TRUE(Loaded.IndexDefs().GetIndexDef(1)->Unique());
    // The loaded definition keeps the root page of the index it was saved from.
    EXPECT_EQ(Loaded.IndexDefs().GetIndexDef(0)->RootPageNo(), DefNamed(T, "ByAge").RootPageNo());
    // The base manager opens its definitions as B-tree record indexes; no other type has a kind.
    TSKNIndex* Opened = Loaded.OpenIndex(Loaded.IndexDefs().GetDef(0)->ObjectID());
    EXPECT_NE(dynamic_cast<TSKNBTreeRecordIndex*>(Opened), nullptr);
    // Setting a type other than a B-tree record index makes opening fail with ecIndexKindMissing.
    Loaded.IndexDefs().GetIndexDef(1)->SetIndexType(itAnotherOne);
    EXPECT_EQ(CodeOf([&] { Loaded.OpenIndex(Loaded.IndexDefs().GetDef(1)->ObjectID()); }),
              ecIndexKindMissing);
}

}  // namespace
