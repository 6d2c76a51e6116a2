// A database component in its simplest form, for the tests of the components above the session:
// a member of its session's database list whose engine session (a local session) is made when
// it opens and freed when it closes. A descendant names what the engine session connects to.
#pragma once

#include <memory>
#include <string>

#include "engine/components/local/local_session.h"
#include "engine/components/session.h"
#include "platform/db/component.h"

class TTestSessionDatabase : public TComponent, public TSKNSessionDatabase {
public:
    TTestSessionDatabase(TSKNSession* Session, const std::string& DatabaseName, bool KeepConnection)
        : TComponent(nullptr),
          FSession(Session),
          FDatabaseName(DatabaseName),
          FSessionName(Session->SessionName()),
          FKeepConnection(KeepConnection) {
        Session->AddDatabase(this);
    }
    // A descendant with its own Close calls it in its destructor; this one only frees the
    // engine session.
    ~TTestSessionDatabase() override {
        Destroying();
        FEngineSession.reset();
        if (FSession) FSession->RemoveDatabase(this);
    }

    TComponent* DatabaseComponent() override { return this; }
    const std::string& DatabaseName() const override { return FDatabaseName; }
    bool Temporary() const override { return false; }
    bool KeepConnection() const override { return FKeepConnection; }
    bool HandleShared() const override { return false; }
    int32_t RefCount() const override { return FRefCount; }
    void SetRefCount(int32_t Value) override { FRefCount = Value; }
    void Open() override {
        if (FEngineSession) return;
        auto Session = std::make_unique<TSKNLocalSession>();
        Configure(*Session);
        Session->SetConnected(true);
        FEngineSession = std::move(Session);
    }
    void Close() override { FEngineSession.reset(); }
    bool Connected() const override { return FEngineSession != nullptr; }
    TSKNBaseSession* Handle() const override { return FEngineSession.get(); }
    const std::string& SessionName() const override { return FSessionName; }
    void SetSessionName(const std::string& Value) override { FSessionName = Value; }
    void JoinAutoNamedSession(TSKNSession*) override {}
    void SessionDestroying(TSKNSession* Session) override {
        Session->RemoveDatabase(this);
        FSession = nullptr;
    }

protected:
    // Names the database the engine session connects to, before it connects.
    virtual void Configure(TSKNLocalSession& Session) { Session.SetDatabaseName(FDatabaseName); }

private:
    TSKNSession* FSession;
    std::string FDatabaseName;
    std::string FSessionName;
    bool FKeepConnection;
    int32_t FRefCount = 0;
    std::unique_ptr<TSKNLocalSession> FEngineSession;
};
