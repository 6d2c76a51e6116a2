/*
 * Checks the global session list and its sessions: the default session, lookup by name ignoring
 * case, name rules, automatic numbered names across owners and threads, activation and the current
 * handle, the session lock, and how a session opens, finds and frees databases, plus the query
 * data link that follows a master dataset. TTestDatabase and TTestMember stand in for the database
 * and dataset components a session reaches through its interfaces. SessionTest builds the list and
 * default session before each test and installs a counting temporary-database factory. TearDown
 * frees the list and requires that no list, default session, current handle or started engine
 * remains.
 */
#include "engine/components/session.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/storage/core/result_codes.h"
#include "error_codes.h"
#include "error_text.h"
#include "platform/db/db_errors.h"
#include "platform/db/string_list.h"
#include "test_session.h"
#include "vector_dataset.h"

namespace {

// A database component as the session sees one: it joins the session that owns it (or the one
// given) and leaves it when it goes, or when its session goes first. Opening connects an engine
// session of the tests that lists Tables.
class TTestDatabase : public TComponent, public TSKNSessionDatabase {
public:
    // An owner that is itself a session wins over the Session argument, which is how the
    // temporary-database factory ties its databases to the session that made them; with neither,
    // the database joins no session.
    TTestDatabase(TComponent* AOwner, TSKNSession* Session, std::string Name)
        : TComponent(AOwner), FDatabaseName(std::move(Name)) {
        auto* OwnerSession = dynamic_cast<TSKNSession*>(AOwner);
        Attach(OwnerSession != nullptr ? OwnerSession : Session);
    }
    // Closes before leaving; FSession is already null when SessionDestroying ran, so a database
    // outliving its session never calls back into it.
    ~TTestDatabase() override {
        Destroying();
        Close();
        if (FSession != nullptr) FSession->RemoveDatabase(this);
    }

    TComponent* DatabaseComponent() override { return this; }
    const std::string& DatabaseName() const override { return FDatabaseName; }
    bool Temporary() const override { return FTemporary; }
    bool KeepConnection() const override { return FKeepConnection; }
    bool HandleShared() const override { return FHandleShared; }
    int32_t RefCount() const override { return FRefCount; }
    void SetRefCount(int32_t Value) override { FRefCount = Value; }
    // FailOpen throws with ecInvalidSessionName, the code the failed-open test expects back from
    // OpenDatabase; otherwise the engine session takes this database's Tables before connecting.
    void Open() override {
        if (FailOpen) throw ESKNException(ecInvalidSessionName, "open refused");
        FEngineSession.Tables = Tables;
        FEngineSession.SetConnected(true);
    }
    // Closing also zeroes the reference count, so a reopened database starts its count over.
    void Close() override {
        FEngineSession.SetConnected(false);
        FRefCount = 0;
    }
    bool Connected() const override { return FEngineSession.Connected(); }
    // No handle unless connected; the shared-handle test depends on this to find only open
    // databases.
    TSKNBaseSession* Handle() const override { return Connected() ? &FEngineSession : nullptr; }
    const std::string& SessionName() const override { return FSessionName; }
    void SetSessionName(const std::string& Value) override { FSessionName = Value; }
    // Re-attaching leaves the previous session first, so a database moved onto an auto-named owner
    // ends up in that session's list only.
    void JoinAutoNamedSession(TSKNSession* Session) override { Attach(Session); }
    // Leaves the dying session's list and forgets it, so the destructor later skips
    // RemoveDatabase.
    void SessionDestroying(TSKNSession* Session) override {
        Session->RemoveDatabase(this);
        FSession = nullptr;
    }

    TSKNSession* Session() const { return FSession; }

    std::string FDatabaseName;
    bool FTemporary = false;
    bool FKeepConnection = true;
    bool FHandleShared = false;
    bool FailOpen = false;
    std::vector<std::string> Tables;

private:
    // Leaves the old session before joining the new one and copies the new session's name; a null
    // session leaves the database detached with its old name.
    void Attach(TSKNSession* Session) {
        if (FSession != nullptr) FSession->RemoveDatabase(this);
        FSession = Session;
        if (FSession == nullptr) return;
        FSessionName = FSession->SessionName();
        FSession->AddDatabase(this);
    }

    TSKNSession* FSession = nullptr;
    std::string FSessionName;
    int32_t FRefCount = 0;
    // Mutable because the const Handle() hands out a non-const pointer to it.
    mutable TTestSession FEngineSession;
};

// A dataset as the session sees one: a member that keeps a session name.
class TTestMember : public TComponent, public TSKNSessionMember {
public:
    using TComponent::TComponent;
    const std::string& SessionName() const override { return FSessionName; }
    // Counts setter calls so the tests can tell a name pushed through the setter from one written
    // by JoinAutoNamedSession, which sets the field directly.
    void SetSessionName(const std::string& Value) override {
        FSessionName = Value;
        ++SetterCalls;
    }
    void JoinAutoNamedSession(TSKNSession* Session) override {
        FSessionName = Session->SessionName();
    }

    std::string FSessionName;
    int SetterCalls = 0;
};

// The session list with its default session "Default" for each test, taken down after it,
// with the temporary-database factory of the tests (made databases are counted).
class SessionTest : public ::testing::Test {
protected:
    // The factory passes the session as owner, so each made database joins it through the
    // TTestDatabase constructor; it reads TemporaryTables and FailTemporaryOpen at call time, so a
    // test sets those before the call that makes the database.
    void SetUp() override {
        SKNCreateSessionList();
        Default = SKNCreateDefaultSession();
        SKNSetTemporaryDatabaseFactory(
            [this](TSKNSession* Session, const std::string& Name, bool KeepConnection) {
                auto* Database = new TTestDatabase(Session, nullptr, Name);
                Database->FTemporary = true;
                Database->FKeepConnection = KeepConnection;
                Database->Tables = TemporaryTables;
                Database->FailOpen = FailTemporaryOpen;
                ++MadeDatabases;
                return Database;
            });
    }
    // The factory is cleared first because it captures this fixture; the checks then require that
    // freeing the list leaves nothing global behind for the next test.
    void TearDown() override {
        SKNSetTemporaryDatabaseFactory({});
        SKNFreeSessionList();
        EXPECT_EQ(SessionList(), nullptr);
        EXPECT_EQ(DefaultSession(), nullptr);
        EXPECT_EQ(CurrentSessionHandle(), nullptr);
        EXPECT_FALSE(EngineInitialized());
    }

    // A session of the list without owner, named Name.
    TSKNSession* NewSession(const std::string& Name) {
        auto* Session = new TSKNSession(nullptr);
        Session->SetSessionName(Name);
        return Session;
    }

    TSKNSession* Default = nullptr;
    std::vector<std::string> TemporaryTables;
    bool FailTemporaryOpen = false;
    int MadeDatabases = 0;
};

// Copies the strings in list order, so comparisons also check ordering.
std::vector<std::string> Lines(const TStrings& List) {
    std::vector<std::string> Result;
    for (int Index = 0; Index < List.Count(); ++Index) Result.push_back(List.Strings(Index));
    return Result;
}

TEST_F(SessionTest, StartUpMakesTheDefaultSessionTheListsOnlyMember) {
    ASSERT_NE(SessionList(), nullptr);
    EXPECT_EQ(SessionList()->Count(), 1);
    EXPECT_EQ(DefaultSession(), Default);
    EXPECT_TRUE(Default->IsDefault());
    EXPECT_EQ(Default->SessionName(), "Default");
    EXPECT_FALSE(Default->Active());
    EXPECT_TRUE(Default->KeepConnections());
    // A second list while one exists is refused with ecSessionListExists.
    EXPECT_EQ(CodeOf([] { SKNCreateSessionList(); }), ecSessionListExists);
}

TEST_F(SessionTest, SessionsAreFoundByNameIgnoringCase) {
    TSKNSession* Other = NewSession("Second");
    EXPECT_FALSE(Other->IsDefault());
    // An empty name finds the default session and names match ignoring case; GetSessionByName
    // throws where FindSession returns null.
    EXPECT_EQ(SessionList()->FindSession(""), Default);
    EXPECT_EQ(SessionList()->FindSession("DEFAULT"), Default);
    EXPECT_EQ(SessionList()->GetSessionByName("second"), Other);
    EXPECT_EQ(SessionList()->FindSession("Third"), nullptr);
    std::string Message;
    EXPECT_EQ(CodeOf([] { SessionList()->GetSessionByName("Third"); }, &Message),
              ecInvalidSessionName);
    EXPECT_EQ(Message, "Invalid session name 'Third' - Native error: 20002");

    TStringList Names;
    Names.Add("stale");
    // GetSessionNames replaces the list's contents, dropping the stale entry, and gives the
    // sessions in list order.
    SessionList()->GetSessionNames(Names);
    EXPECT_EQ(Lines(Names), (std::vector<std::string>{"Default", "Second"}));
    EXPECT_EQ(SessionList()->GetSession(1), Other);
    // Valid indexes run from 0 to Count() - 1; both 2 and -1 give ecSessionIndexInvalid.
    EXPECT_EQ(CodeOf([] { SessionList()->GetSession(2); }), ecSessionIndexInvalid);
    EXPECT_EQ(CodeOf([] { SessionList()->GetSession(-1); }), ecSessionIndexInvalid);
}

TEST_F(SessionTest, SessionNameChecks) {
    // A fresh session has no name, so 'default' collides with the default session ignoring case,
    // and opening fails for want of a name.
    auto* Unnamed = new TSKNSession(nullptr);
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { Unnamed->SetSessionName("default"); }),
              "Duplicate session name 'default'");
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { Unnamed->Open(); }), "Session name missing");
    EXPECT_FALSE(Unnamed->Active());
    // A session may change the case of its own name; a named component prefixes its errors.
    Unnamed->SetName("Session9");
    Unnamed->SetSessionName("Mine");
    Unnamed->SetSessionName("MINE");
    EXPECT_EQ(Unnamed->SessionName(), "MINE");
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { Unnamed->SetSessionName("DeFault"); }),
              "Session9: Duplicate session name 'DeFault'");
    // Once open, renaming is refused and the name stays as it was.
    Unnamed->Open();
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { Unnamed->SetSessionName("Other"); }),
              "Session9: Cannot perform this operation on an active session");
    EXPECT_EQ(Unnamed->SessionName(), "MINE");
}

TEST_F(SessionTest, AutomaticNamesAreNumberedAndNeverReusedAfterFreeing) {
    TComponent FormA(nullptr), FormB(nullptr), FormC(nullptr), FormD(nullptr);
    // Each session gets its own form because automatic names allow one session per owner; the
    // component name is set before the switch, so the name is that name, an underscore and the
    // session's number.
    auto MakeAuto = [](TComponent& Form) {
        auto* Session = new TSKNSession(&Form);
        Session->SetName("Session1");
        Session->SetAutoSessionName(true);
        return Session;
    };
    TSKNSession* First = MakeAuto(FormA);
    TSKNSession* Second = MakeAuto(FormB);
    EXPECT_EQ(First->SessionName(), "Session1_1");
    EXPECT_EQ(Second->SessionName(), "Session1_2");
    // Freeing the first session does not release number 1, so the next automatic name takes 3.
    delete First;
    TSKNSession* Third = MakeAuto(FormC);
    EXPECT_EQ(Third->SessionName(), "Session1_3");
    // Switching the automatic name off gives its number back.
    Third->SetAutoSessionName(false);
    // -1 marks no number; Fourth below gets 3 again, not 4.
    EXPECT_EQ(Third->SessionNumber(), -1);
    Third->SetSessionName("Manual");
    TSKNSession* Fourth = MakeAuto(FormD);
    EXPECT_EQ(Fourth->SessionName(), "Session1_3");
    // Renaming the component renames the session.
    Fourth->SetName("Front");
    EXPECT_EQ(Fourth->SessionName(), "Front_3");
    // While automatic naming is on, setting SessionName directly is refused.
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { Fourth->SetSessionName("X"); }),
              "Front: Cannot modify SessionName while AutoSessionName is enabled");
}

// Enabling automatic names is refused while a second session shares the owner and while the
// session is active; once enabled, a new session on the same owner throws from its constructor and
// is kept by neither the list nor the form.
TEST_F(SessionTest, AutomaticNamesRequireOneInactiveSessionPerOwner) {
    TComponent Form(nullptr);
    auto* Session = new TSKNSession(&Form);
    Session->SetName("S1");
    auto* Sibling = new TSKNSession(&Form);
    Sibling->SetName("S2");
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { Session->SetAutoSessionName(true); }),
              "S1: Cannot enable AutoSessionName property with more than one session on a form "
              "or data-module");
    EXPECT_FALSE(Session->AutoSessionName());
    delete Sibling;

    Session->SetSessionName("Plain");
    Session->Open();
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { Session->SetAutoSessionName(true); }),
              "S1: Cannot perform this operation on an active session");
    Session->Close();
    Session->SetAutoSessionName(true);
    EXPECT_EQ(Session->SessionName(), "S1_1");
    int Before = SessionList()->Count();
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { new TSKNSession(&Form); }),
              "Cannot add a session to the form or data-module while session 'S1' has "
              "AutoSessionName enabled");
    EXPECT_EQ(SessionList()->Count(), Before);
    EXPECT_EQ(Form.ComponentCount(), 1);
}

TEST_F(SessionTest, AutomaticNamesReachTheMembersOfTheOwner) {
    TComponent Form(nullptr);
    auto* Dataset = new TTestMember(&Form);
    Dataset->FSessionName = "Default";
    auto* Database = new TTestDatabase(&Form, Default, "Hotel");
    auto* Session = new TSKNSession(&Form);
    Session->SetName("Desk");
    // Turning automatic names on pushes the new name to the members the owner already holds,
    // dataset and database alike, replacing the dataset's 'Default'.
    Session->SetAutoSessionName(true);
    EXPECT_EQ(Dataset->SessionName(), "Desk_1");
    EXPECT_EQ(Database->SessionName(), "Desk_1");
    // Only a member whose name differs ignoring case goes through its setter.
    Dataset->FSessionName = "DESK_1";
    int Calls = Dataset->SetterCalls;
    // Setting the same component name again sends the name out again; 'DESK_1' already matches
    // ignoring case, so the setter count stays.
    Session->SetName("Desk");
    EXPECT_EQ(Dataset->SetterCalls, Calls);

    // A member moved onto the owner takes the session over without its setter.
    TComponent Elsewhere(nullptr);
    auto* Moved = new TTestDatabase(&Elsewhere, Default, "Other");
    // Inserting into the auto-named owner moves the database from Default to Session through
    // JoinAutoNamedSession.
    Form.InsertComponent(Moved);
    EXPECT_EQ(Moved->Session(), Session);
    EXPECT_EQ(Moved->SessionName(), "Desk_1");
    auto* MovedDataset = new TTestMember(&Elsewhere);
    Form.InsertComponent(MovedDataset);
    EXPECT_EQ(MovedDataset->SessionName(), "Desk_1");
    EXPECT_EQ(MovedDataset->SetterCalls, 0);
}

// While loading, SetActive(true) is held back; EndLoading applies it and sends the automatic name
// again, overwriting the member's stale name.
TEST_F(SessionTest, LoadingDefersActiveAndRepeatsTheAutomaticName) {
    TComponent Form(nullptr);
    auto* Dataset = new TTestMember(&Form);
    auto* Session = new TSKNSession(&Form);
    Session->SetName("Desk");
    Session->BeginLoading();
    Session->SetAutoSessionName(true);
    Session->SetActive(true);
    EXPECT_FALSE(Session->Active());
    Dataset->FSessionName = "Stale";
    Session->EndLoading();
    EXPECT_TRUE(Session->Active());
    EXPECT_EQ(Dataset->SessionName(), "Desk_1");
}

TEST_F(SessionTest, SessionsMadeOnSeveralThreadsGetDistinctAutomaticNames) {
    constexpr int Threads = 4, PerThread = 50;
    // Each thread appends only to its own vector of forms, so the vectors need no locking, and
    // every session has its own form as the one-session-per-owner rule demands.
    std::vector<std::vector<std::unique_ptr<TComponent>>> Forms(Threads);
    std::vector<std::thread> Workers;
    for (int T = 0; T < Threads; ++T)
        Workers.emplace_back([&Forms, T] {
            for (int I = 0; I < PerThread; ++I) {
                auto& Form = Forms[static_cast<size_t>(T)].emplace_back(
                    std::make_unique<TComponent>(nullptr));
                auto* Session = new TSKNSession(Form.get());
                Session->SetName("Desk");
                Session->SetAutoSessionName(true);
            }
        });
    for (auto& Worker : Workers) Worker.join();
    TStringList Names;
    SessionList()->GetSessionNames(Names);
    // 201 names are the default plus 200 sessions; after sorting, equal neighbours would mean a
    // duplicate, and Desk_200 shows the numbers reached 200.
    ASSERT_EQ(Names.Count(), 1 + Threads * PerThread);
    Names.Sort();
    for (int Index = 1; Index < Names.Count(); ++Index)
        EXPECT_NE(Names.Strings(Index - 1), Names.Strings(Index));
    EXPECT_GE(Names.IndexOf("Desk_200"), 0);
}

TEST_F(SessionTest, ActivationHandlesAndTheCurrentSession) {
    TSKNSession* Other = NewSession("Other");
    int Startups = 0;
    Other->OnStartup = [&](TObject* Sender) {
        EXPECT_EQ(Sender, Other);
        ++Startups;
    };
    // Opening Other brings Default up first, as the checks after it show; the startup handler runs
    // once per Open.
    Other->Open();
    EXPECT_EQ(Startups, 1);
    // The default session comes up first and keeps the engine's shared handle current.
    ASSERT_TRUE(Default->Active());
    EXPECT_TRUE(EngineInitialized());
    EXPECT_EQ(SessionList()->CurrentSession(), Default);
    // Asking for a session's handle makes it the list's current session.
    TSKNSessionComponentManager* OtherHandle = Other->Handle();
    EXPECT_EQ(SessionList()->CurrentSession(), Other);
    EXPECT_NE(OtherHandle, nullptr);
    EXPECT_NE(OtherHandle, Default->Handle());
    SessionList()->SetCurrentSession(Default);
    EXPECT_EQ(CurrentSessionHandle(), Default->Handle());

    // Leaving a session makes the default session's handle current again.
    Other->Handle();
    Other->Close();
    EXPECT_EQ(CurrentSessionHandle(), Default->Handle());
    Other->Open();
    EXPECT_EQ(Startups, 2);

    // Closing the default session shuts the engine down and clears the current session, but leaves
    // Other active.
    Default->Close();
    EXPECT_FALSE(EngineInitialized());
    EXPECT_EQ(CurrentSessionHandle(), nullptr);
    EXPECT_EQ(SessionList()->CurrentSession(), nullptr);
    EXPECT_TRUE(Other->Active());
    // Another session asked for its handle brings the default one back.
    Other->Close();
    Other->Handle();
    EXPECT_TRUE(Default->Active());
    EXPECT_EQ(SessionList()->CurrentSession(), Other);
}

TEST_F(SessionTest, LockSessionActivatesAndReleasesTheLockOnFailure) {
    TSKNSession* Other = NewSession("Other");
    // LockSession takes the global SessionLock, activates the session and makes it current.
    Other->LockSession();
    EXPECT_TRUE(Other->Active());
    EXPECT_EQ(SessionList()->CurrentSession(), Other);
    // Re-entrant: the holder may lock again and activate sessions inside.
    Default->LockSession();
    Default->UnlockSession();
    bool OtherThreadLocked = true;
    // try_lock from another thread fails, so the inner Default lock and unlock left Other's hold
    // in place.
    std::thread([&] { OtherThreadLocked = SessionLock().try_lock(); }).join();
    EXPECT_FALSE(OtherThreadLocked);
    Other->UnlockSession();

    TSKNSession* Failing = NewSession("Failing");
    Failing->OnStartup = [](TObject*) { throw EDatabaseError("startup refused"); };
    // A startup handler that throws makes LockSession throw, leaves the session inactive and
    // releases the lock, which the other thread can then take and give back.
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { Failing->LockSession(); }), "startup refused");
    EXPECT_FALSE(Failing->Active());
    std::thread([&] {
        OtherThreadLocked = SessionLock().try_lock();
        if (OtherThreadLocked) SessionLock().unlock();
    }).join();
    EXPECT_TRUE(OtherThreadLocked);
}

TEST_F(SessionTest, OpenDatabaseMakesCountsAndFreesATemporaryDatabase) {
    TSKNSession* Session = NewSession("Work");
    // KeepConnections off is handed to the factory, so the temporary database does not keep its
    // connection and is freed at its last close.
    Session->SetKeepConnections(false);
    std::vector<std::pair<TSKNDatabaseEvent, TSKNSessionDatabase*>> Events;
    Session->OnDBNotify = [&](TSKNDatabaseEvent Event, TSKNSessionDatabase* Database) {
        Events.emplace_back(Event, Database);
    };
    // An unknown name makes a temporary database through the factory, owned by the session,
    // connected and counted once; opening it again in another case reuses it and counts 2.
    TSKNSessionDatabase* Database = Session->OpenDatabase("Hotel");
    ASSERT_NE(Database, nullptr);
    EXPECT_TRUE(Database->Temporary());
    EXPECT_FALSE(Database->KeepConnection());
    EXPECT_TRUE(Database->Connected());
    EXPECT_EQ(Database->RefCount(), 1);
    EXPECT_EQ(Database->DatabaseComponent()->Owner(), Session);
    EXPECT_EQ(Session->OpenDatabase("HOTEL"), Database);
    EXPECT_EQ(Database->RefCount(), 2);
    EXPECT_EQ(MadeDatabases, 1);

    // The first close leaves a count of 1 and the database in place; the second reaches 0, which
    // frees it and raises dbRemove for the same database that dbAdd reported.
    Session->CloseDatabase(Database);
    EXPECT_EQ(Session->FindDatabase("hotel"), Database);
    Session->CloseDatabase(Database);
    EXPECT_EQ(Session->FindDatabase("hotel"), nullptr);
    EXPECT_EQ(Session->DatabaseCount(), 0);
    ASSERT_EQ(Events.size(), 2u);
    EXPECT_EQ(Events[0].first, TSKNDatabaseEvent::dbAdd);
    EXPECT_EQ(Events[1].first, TSKNDatabaseEvent::dbRemove);
    EXPECT_EQ(Events[1].second, Events[0].second);
}

TEST_F(SessionTest, KeptTemporaryDatabasesGoWithDropConnections) {
    // Default keeps connections, so closing A leaves it at count 0 in the session; DropConnections
    // then frees only that unused temporary, keeping B, still in use, and the non-temporary C.
    TSKNSessionDatabase* Unused = Default->OpenDatabase("A");
    TSKNSessionDatabase* InUse = Default->OpenDatabase("B");
    Default->CloseDatabase(Unused);
    EXPECT_EQ(Unused->RefCount(), 0);
    EXPECT_EQ(Default->DatabaseCount(), 2);
    auto* Named = new TTestDatabase(nullptr, Default, "C");
    Default->DropConnections();
    ASSERT_EQ(Default->DatabaseCount(), 2);
    EXPECT_EQ(Default->GetDatabase(0), InUse);
    EXPECT_EQ(Default->GetDatabase(1), Named);
    EXPECT_EQ(CodeOf([&] { Default->GetDatabase(2); }), ecSessionDatabaseIndexInvalid);
    // C has no owner, so the test frees it; its destructor leaves the session.
    delete Named;
}

TEST_F(SessionTest, AFailedOpenLeavesNoTemporaryDatabase) {
    // The factory runs once, but the database whose Open throws is freed: neither the session's
    // databases nor its components keep it, and the open's error code comes through.
    FailTemporaryOpen = true;
    EXPECT_EQ(CodeOf([&] { Default->OpenDatabase("Broken"); }), ecInvalidSessionName);
    EXPECT_EQ(MadeDatabases, 1);
    EXPECT_EQ(Default->DatabaseCount(), 0);
    EXPECT_EQ(Default->ComponentCount(), 0);

    // Without a kind of database component to make, an unknown name is an error.
    SKNSetTemporaryDatabaseFactory({});
    std::string Message;
    EXPECT_EQ(CodeOf([&] { Default->OpenDatabase("Broken"); }, &Message),
              ecTemporaryDatabaseUnavailable);
    EXPECT_EQ(Message, "Database 'Broken' not found in session 'Default' - Native error: 30800");
}

TEST_F(SessionTest, OpenAndCloseOfANamedDatabase) {
    TComponent Form(nullptr);
    // A named database is found ignoring case and opened without the factory; with KeepConnection
    // off, CloseDatabase disconnects it, but it is not temporary and stays findable.
    auto* Database = new TTestDatabase(&Form, Default, "Hotel");
    Database->FKeepConnection = false;
    EXPECT_EQ(Default->OpenDatabase("hotel"), Database);
    EXPECT_EQ(MadeDatabases, 0);
    EXPECT_TRUE(Database->Connected());
    Default->CloseDatabase(Database);
    EXPECT_FALSE(Database->Connected());
    EXPECT_EQ(Default->FindDatabase("Hotel"), Database);
    // A database without a name is never found by name, the empty one included.
    auto* Unnamed = new TTestDatabase(&Form, Default, "");
    EXPECT_EQ(Default->FindDatabase(""), nullptr);
    Unnamed->FTemporary = true;
    // Only once marked temporary does the empty name find it.
    EXPECT_EQ(Default->FindDatabase(""), Unnamed);
}

TEST_F(SessionTest, SharedHandlesAreFoundByOwnerAndName) {
    TComponent FormA(nullptr), FormB(nullptr);
    auto* First = new TTestDatabase(&FormA, Default, "Hotel");
    auto* Second = new TTestDatabase(&FormB, Default, "Hotel");
    // Without a shared handle the first database of that name wins, whatever the owner; a shared
    // one on the given owner takes precedence, and a null owner still gives the first.
    EXPECT_EQ(Default->FindDatabaseForOwner("hotel", &FormB), First);
    Second->FHandleShared = true;
    EXPECT_EQ(Default->FindDatabaseForOwner("hotel", &FormB), Second);
    EXPECT_EQ(Default->FindDatabaseForOwner("hotel", nullptr), First);

    // Only a connected database with a shared handle counts: First is open but not shared, and
    // Second is found only once open.
    EXPECT_EQ(Default->FindSharedSessionHandle("HOTEL"), nullptr);
    First->Open();
    EXPECT_EQ(Default->FindSharedSessionHandle("HOTEL"), nullptr);
    Second->Open();
    EXPECT_EQ(Default->FindSharedSessionHandle("HOTEL"), Second->Handle());
}

TEST_F(SessionTest, DeactivatingTheDefaultSessionClosesAndFreesItsDatabases) {
    TComponent Form(nullptr);
    auto* Named = new TTestDatabase(&Form, Default, "Hotel");
    auto* Other = new TTestDatabase(&Form, Default, "Archive");
    Named->Open();
    Other->Open();
    Default->OpenDatabase("Scratch");
    Default->OpenDatabase("Scratch2");
    Default->Open();
    ASSERT_EQ(Default->DatabaseCount(), 4);
    // Closing the default session disconnects the named databases, which stay listed, and frees
    // both temporary ones, leaving the session owning no components; CheckSessionInactive then
    // does not throw.
    Default->Close();
    EXPECT_FALSE(Named->Connected());
    EXPECT_FALSE(Other->Connected());
    EXPECT_EQ(Default->DatabaseCount(), 2);
    EXPECT_EQ(Default->ComponentCount(), 0);
    Default->CheckSessionInactive();
}

TEST_F(SessionTest, TableAndDatabaseNames) {
    TemporaryTables = {"Rooms", "Guests"};
    TStringList List;
    List.Add("stale");
    // GetTableNames replaces the list with the tables of the named database, making a temporary
    // Hotel to ask.
    Default->GetTableNames("Hotel", List);
    EXPECT_EQ(Lines(List), TemporaryTables);
    // Opened for the call only, with the session's KeepConnections on: kept, unused.
    ASSERT_NE(Default->FindDatabase("Hotel"), nullptr);
    EXPECT_EQ(Default->FindDatabase("Hotel")->RefCount(), 0);
    // An empty database name yields an empty list.
    Default->GetTableNames("", List);
    EXPECT_EQ(List.Count(), 0);

    auto* Named = new TTestDatabase(nullptr, Default, "Archive");
    List.Add("stale");
    // Archive joined after Hotel yet comes first, so the names do not follow the order the
    // databases joined.
    Default->GetDatabaseNames(List);
    EXPECT_EQ(Lines(List), (std::vector<std::string>{"Archive", "Hotel"}));
    delete Named;
}

TEST_F(SessionTest, ASessionGoingFirstLetsItsDatabasesLeaveCleanly) {
    TComponent Form(nullptr);
    TSKNSession* Session = NewSession("Short");
    // This database lives on Form, not on the session, so it outlives the session.
    auto* Database = new TTestDatabase(&Form, Session, "Hotel");
    // Goes with the session, after leaving its list.
    auto* Owned = new TTestDatabase(Session, nullptr, "Owned");
    Database->Open();
    Owned->Open();
    std::vector<TSKNSessionDatabase*> Removed;
    Session->OnDBNotify = [&](TSKNDatabaseEvent Event, TSKNSessionDatabase* Left) {
        if (Event == TSKNDatabaseEvent::dbRemove) Removed.push_back(Left);
    };
    Session->Open();
    // Deleting the active session detaches both databases, Owned first, raising dbRemove for each;
    // the outside database ends disconnected with no session, and the session leaves the list.
    delete Session;
    EXPECT_EQ(Database->Session(), nullptr);
    EXPECT_FALSE(Database->Connected());
    EXPECT_EQ(Removed, (std::vector<TSKNSessionDatabase*>{Owned, Database}));
    EXPECT_EQ(SessionList()->FindSession("Short"), nullptr);
    EXPECT_EQ(SessionList()->Count(), 1);
}

TEST_F(SessionTest, OpenSessionFindsOrMakesAnActiveSession) {
    // OpenSession activates what it finds; an unknown name makes a new ownerless active session,
    // which then matches ignoring case.
    EXPECT_EQ(SessionList()->OpenSession(""), Default);
    EXPECT_TRUE(Default->Active());
    TSKNSession* Made = SessionList()->OpenSession("Night");
    EXPECT_TRUE(Made->Active());
    EXPECT_EQ(Made->Owner(), nullptr);
    EXPECT_EQ(SessionList()->OpenSession("NIGHT"), Made);
    EXPECT_EQ(SessionList()->Count(), 2);

    // A session made here that cannot become active does not stay behind.
    Default->Close();
    // With Default closed, activating a new session brings Default up first, so its throwing
    // startup makes OpenSession fail, and the half-made Day session is not left in the list.
    Default->OnStartup = [](TObject*) { throw EDatabaseError("engine refused"); };
    EXPECT_EQ(MessageOf<EDatabaseError>([] { SessionList()->OpenSession("Day"); }),
              "engine refused");
    EXPECT_EQ(SessionList()->FindSession("Day"), nullptr);
    EXPECT_EQ(SessionList()->Count(), 2);
}

TEST_F(SessionTest, FreeingTheDefaultSessionLeavesNothingPointingAtIt) {
    TSKNSession* Other = NewSession("Other");
    Other->Open();
    // Deleting the default session clears the default pointer, the empty-name lookup and the
    // current handle, and shuts the engine down.
    delete Default;
    EXPECT_EQ(DefaultSession(), nullptr);
    EXPECT_EQ(SessionList()->FindSession(""), nullptr);
    EXPECT_EQ(CurrentSessionHandle(), nullptr);
    EXPECT_FALSE(EngineInitialized());
    // The remaining session still works on its own.
    Other->Close();
    // With no default session to bring back, Other's Handle() still returns a handle and makes
    // Other current.
    EXPECT_NE(Other->Handle(), nullptr);
    EXPECT_EQ(SessionList()->CurrentSession(), Other);
}

TEST(SessionListTest, NoSessionWithoutTheList) {
    ASSERT_EQ(SessionList(), nullptr);
    // Without the list, constructing a session throws ecSessionListMissing.
    EXPECT_EQ(CodeOf([] { TSKNSession Session(nullptr); }), ecSessionListMissing);
    // Freeing a list that is not there changes nothing.
    SKNFreeSessionList();
}

// A query as its master link sees it.
class TFakeQuery : public TSKNQueryLinkTarget {
public:
    explicit TFakeQuery(TDataSet* DataSet) : FDataSet(DataSet) {}
    TDataSet* QueryDataSet() override { return FDataSet; }
    // Counts the reopen requests the link sends.
    void ReopenForMaster() override { ++Reopened; }

    TDataSet* FDataSet;
    int Reopened = 0;
};

TEST(QueryDataLinkTest, AnActiveQueryReopensForEachMasterRecord) {
    TComponent Owner(nullptr);
    auto* Master = new TVectorDataSet(&Owner, {{"Code", TFieldType::ftString, 10}});
    Master->AddRow({"A"});
    Master->AddRow({"B"});
    auto* QueryData = new TVectorDataSet(&Owner, {{"Code", TFieldType::ftString, 10}});
    auto* Source = new TDataSource(&Owner);
    Source->SetDataSet(Master);
    TFakeQuery Query(QueryData);
    TSKNQueryDataLink Link(&Query);
    Link.SetDataSource(Source);
    // The link's detail dataset is the query's dataset.
    EXPECT_EQ(Link.DetailDataSet(), QueryData);

    // An inactive query hears nothing.
    Master->Open();
    Master->Next();
    EXPECT_EQ(Query.Reopened, 0);

    QueryData->Open();
    // With the query active, moving the master reopens it once.
    Master->Prior();
    EXPECT_EQ(Query.Reopened, 1);
    // A change of one field is not a new master record.
    Master->Edit();
    int BeforeEdit = Query.Reopened;
    Master->FieldByName("Code")->SetAsString("Z");
    EXPECT_EQ(Query.Reopened, BeforeEdit);
    Master->Cancel();
    int BeforeClose = Query.Reopened;
    // Closing the master also reopens the query once.
    Master->Close();
    EXPECT_EQ(Query.Reopened, BeforeClose + 1);
}

TEST(QueryDataLinkTest, TheMastersBrowseModeCheckReachesAnActiveQuery) {
    TComponent Owner(nullptr);
    auto* Master = new TVectorDataSet(&Owner, {{"Code", TFieldType::ftString, 10}});
    Master->AddRow({"A"});
    auto* QueryData = new TVectorDataSet(&Owner, {{"Code", TFieldType::ftString, 10}});
    QueryData->AddRow({"Q"});
    auto* Source = new TDataSource(&Owner);
    Source->SetDataSet(Master);
    TFakeQuery Query(QueryData);
    TSKNQueryDataLink Link(&Query);
    Link.SetDataSource(Source);
    Master->Open();
    QueryData->Open();
    // The query is left in edit with an unposted R.
    QueryData->Edit();
    QueryData->FieldByName("Code")->SetAsString("R");
    // Moving the master makes the detail query post its pending edit first.
    Master->Edit();
    Master->Post();
    EXPECT_EQ(QueryData->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(QueryData->FieldByName("Code")->AsString(), "R");
}

}  // namespace
