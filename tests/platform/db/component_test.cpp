// The component model: class names, assignment, ownership, state and notifications.

#include "platform/db/component.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/exception.h"

namespace {

// Writes down what it is told and when it goes.
class TWatcher : public TComponent {
public:
    // Log is held by reference, so the vector must outlive every watcher that writes to it; each
    // test declares it before any watcher.
    TWatcher(TComponent* AOwner, std::vector<std::string>& Log) : TComponent(AOwner), FLog(Log) {}
    ~TWatcher() override {
        // Destroying is called first so that this component, and as the state test shows its owned
        // ones, are marked as being destroyed before the base destructor runs and frees the owned
        // components.
        Destroying();
        FLog.push_back("destroyed " + Name());
    }
    int LoadedCalls = 0;

protected:
    // News about itself is skipped; other news is logged as the listener's name, then + for insert
    // or - for remove, then the other's name, for example "A -B".
    void Notification(TComponent* AComponent, TOperation Operation) override {
        if (AComponent != this)
            FLog.push_back(Name() + (Operation == TOperation::opInsert ? " +" : " -") +
                           AComponent->Name());
        TComponent::Notification(AComponent, Operation);
    }
    // Counts how often the loading cycle ends; the state test expects one call per BeginLoading
    // and EndLoading pair.
    void Loaded() override {
        TComponent::Loaded();
        ++LoadedCalls;
    }

private:
    std::vector<std::string>& FLog;
};

class TPoint : public TPersistent {
public:
    int X = 0;
    // Only another TPoint is copied. Any other source, null included, falls to the base Assign,
    // which raises EConvertError naming both classes.
    void Assign(const TPersistent* Source) override {
        if (const auto* Other = dynamic_cast<const TPoint*>(Source)) {
            X = Other->X;
            return;
        }
        TPersistent::Assign(Source);
    }
};

class TOther : public TPersistent {};

}  // namespace

// ClassName gives the dynamic type with its namespace, even when called through a TObject
// reference.
TEST(ComponentTest, ClassNameIsTheClassAsWritten) {
    TComponent Component(nullptr);
    TPoint Point;
    EXPECT_EQ(Component.ClassName(), "TComponent");
    EXPECT_EQ(Point.ClassName(), "(anonymous namespace)::TPoint");
    const TObject& Base = Component;
    EXPECT_EQ(Base.ClassName(), "TComponent");
}

TEST(ComponentTest, AssignCopiesKnownSourcesAndRefusesOthers) {
    TPoint A, B;
    A.X = 5;
    B.Assign(&A);
    EXPECT_EQ(B.X, 5);
    TOther Other;
    try {
        B.Assign(&Other);
        FAIL() << "no error";
    } catch (const EConvertError& E) {
        EXPECT_EQ(
            E.Message(),
            "Cannot assign a (anonymous namespace)::TOther to a (anonymous namespace)::TPoint");
    }
    // A null source is named "nil" in the message.
    try {
        Other.Assign(nullptr);
        FAIL() << "no error";
    } catch (const EConvertError& E) {
        EXPECT_EQ(E.Message(), "Cannot assign a nil to a (anonymous namespace)::TOther");
    }
}

// The owner is on the stack and A and B on the heap; leaving the block frees the owner, which
// frees B before A, so A is still there to hear of B's going.
TEST(ComponentTest, OwnerDeletesItsComponentsLastFirstAndTellsTheOthers) {
    std::vector<std::string> Log;
    {
        TWatcher Owner(nullptr, Log);
        Owner.SetName("Owner");
        auto* A = new TWatcher(&Owner, Log);
        A->SetName("A");
        auto* B = new TWatcher(&Owner, Log);
        B->SetName("B");
        EXPECT_EQ(Owner.ComponentCount(), 2);
        EXPECT_EQ(Owner.Components(1), B);
        // Names match without regard to case, so "a" finds A; an unknown name gives null.
        EXPECT_EQ(Owner.FindComponent("a"), A);
        EXPECT_EQ(Owner.FindComponent("C"), nullptr);
        EXPECT_EQ(B->Owner(), &Owner);
        Log.clear();
    }
    // The owner's own clean-up runs first; then B goes and A hears of it; then A.
    EXPECT_EQ(Log,
              (std::vector<std::string>{"destroyed Owner", "destroyed B", "A -B", "destroyed A"}));
}

// Insertion and removal are each announced first to the owner, then to its owned components in
// order; removal also clears the owner of the removed component.
TEST(ComponentTest, InsertedComponentsAreAnnouncedToTheOwnedOnes) {
    std::vector<std::string> Log;
    TWatcher Owner(nullptr, Log);
    Owner.SetName("Owner");
    auto* A = new TWatcher(&Owner, Log);
    A->SetName("A");
    TWatcher Later(nullptr, Log);
    Later.SetName("Later");
    Log.clear();
    Owner.InsertComponent(&Later);
    EXPECT_EQ(Log, (std::vector<std::string>{"Owner +Later", "A +Later"}));
    Log.clear();
    Owner.RemoveComponent(&Later);
    EXPECT_EQ(Later.Owner(), nullptr);
    EXPECT_EQ(Log, (std::vector<std::string>{"Owner -Later", "A -Later"}));
    // A component deleted by someone else leaves its owner.
    delete A;
    EXPECT_EQ(Owner.ComponentCount(), 0);
}

namespace {

// A watcher that frees Victim when it hears of a component's arrival.
class TFreeingWatcher : public TWatcher {
public:
    using TWatcher::TWatcher;
    TComponent* Victim = nullptr;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override {
        TWatcher::Notification(AComponent, Operation);
        // Victim is cleared before the delete, so an insert heard while the victim is being freed
        // cannot free it a second time.
        if (Operation == TOperation::opInsert && Victim != nullptr && AComponent != this) {
            TComponent* Freed = Victim;
            Victim = nullptr;
            delete Freed;
        }
    }
};

}  // namespace

// Later gets its owner in its constructor, so the news goes out while its name is still empty. A
// frees C on hearing it; C's removal reaches Owner, A and B. The insert then reaches B but not C,
// leaving A, B and Later.
TEST(ComponentTest, AComponentFreedWhileNewsIsPassedOnIsNotToldOfIt) {
    std::vector<std::string> Log;
    TWatcher Owner(nullptr, Log);
    Owner.SetName("Owner");
    auto* A = new TFreeingWatcher(&Owner, Log);
    A->SetName("A");
    auto* B = new TWatcher(&Owner, Log);
    B->SetName("B");
    auto* C = new TWatcher(&Owner, Log);
    C->SetName("C");
    A->Victim = C;
    Log.clear();
    auto* Later = new TWatcher(&Owner, Log);
    Later->SetName("Later");
    // Later was announced before it had its name; C goes while A hears of it and is never told.
    EXPECT_EQ(Log, (std::vector<std::string>{"Owner +", "A +", "destroyed C", "Owner -C", "A -C",
                                             "B -C", "B +"}));
    EXPECT_EQ(Owner.ComponentCount(), 3);
}

// RemoveFreeNotification undoes FreeNotification, so Other's destruction is logged only by Other
// itself.
TEST(ComponentTest, FreeNotificationTellsBothSides) {
    std::vector<std::string> Log;
    TWatcher Watching(nullptr, Log);
    Watching.SetName("Watching");
    {
        TWatcher Watched(nullptr, Log);
        Watched.SetName("Watched");
        Watching.FreeNotification(&Watched);
        Log.clear();
    }
    EXPECT_EQ(Log, (std::vector<std::string>{"destroyed Watched", "Watching -Watched"}));
    Log.clear();
    {
        TWatcher Other(nullptr, Log);
        Other.SetName("Other");
        Watching.FreeNotification(&Other);
        Watching.RemoveFreeNotification(&Other);
        Log.clear();
    }
    EXPECT_EQ(Log, (std::vector<std::string>{"destroyed Other"}));
}

// An owner a thread keeps in its own storage is freed as the thread ends, after the thread's
// other state (made later) went: its components are still told of each other's going.
TEST(ComponentTest, ComponentsFreedAsTheirThreadEndsAreStillTold) {
    std::vector<std::string> Log;
    // The thread_local owner is freed when the thread exits; join waits for that, so the log is
    // complete before it is checked, and it must match the order seen for an owner on the stack.
    std::thread([&Log] {
        thread_local std::unique_ptr<TWatcher> Owner;
        Owner = std::make_unique<TWatcher>(nullptr, Log);
        Owner->SetName("Owner");
        (new TWatcher(Owner.get(), Log))->SetName("A");
        (new TWatcher(Owner.get(), Log))->SetName("B");
        Log.clear();
    }).join();
    EXPECT_EQ(Log,
              (std::vector<std::string>{"destroyed Owner", "destroyed B", "A -B", "destroyed A"}));
}

TEST(ComponentTest, StatesForDestroyingDesigningAndLoading) {
    std::vector<std::string> Log;
    TWatcher Owner(nullptr, Log);
    auto* Child = new TWatcher(&Owner, Log);
    // Designing spreads from the owner to the components it already owns and to those that join it
    // later.
    Owner.SetDesigning(true);
    EXPECT_TRUE(Child->IsDesigning());
    auto* Later = new TWatcher(&Owner, Log);
    EXPECT_TRUE(Later->IsDesigning()) << "a component joining a designed owner is designed too";
    Owner.SetDesigning(false);
    EXPECT_FALSE(Child->IsDesigning());

    // BeginLoading sets both loading and reading; EndLoading clears both and calls Loaded.
    Child->BeginLoading();
    EXPECT_TRUE(Child->IsLoading());
    EXPECT_TRUE(Child->IsReading());
    Child->EndLoading();
    EXPECT_FALSE(Child->IsLoading());
    EXPECT_FALSE(Child->IsReading());
    EXPECT_EQ(Child->LoadedCalls, 1);

    EXPECT_FALSE(Child->IsDestroying());
    // Calling Destroying on the owner directly also marks its owned component.
    Owner.Destroying();
    EXPECT_TRUE(Owner.IsDestroying());
    EXPECT_TRUE(Child->IsDestroying());
}

TEST(ComponentTest, ApplicationHandlerReceivesReportedExceptions) {
    std::vector<std::string> Seen;
    TComponent Sender(nullptr);
    // The handler receives the sender passed to ApplicationHandleException together with the
    // exception that is being handled.
    SetApplicationExceptionHandler([&](TObject* From, const std::exception& E) {
        Seen.push_back(std::string(From == &Sender ? "sender " : "other ") + E.what());
    });
    try {
        throw EConvertError("bad value");
    } catch (...) {
        // ApplicationHandleException is called inside the catch block, where the thrown exception
        // is the one being handled.
        ApplicationHandleException(&Sender);
    }
    // Clearing the handler leads the next part into the path with no handler.
    SetApplicationExceptionHandler(nullptr);
    EXPECT_EQ(Seen, (std::vector<std::string>{"sender bad value"}));
    // Without a handler the report goes to the error stream and nothing is raised.
    testing::internal::CaptureStderr();
    try {
        throw EConvertError("unhandled");
    } catch (...) {
        ApplicationHandleException(nullptr);
    }
    // The report is the exception's class name, a colon, then its message.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "EConvertError: unhandled\n");
}
