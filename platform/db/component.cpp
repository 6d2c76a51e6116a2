// The component model: class names, assignment, ownership and notifications.

#include "platform/db/component.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <typeinfo>
#include <vector>

#include "platform/os/exception.h"

namespace {

std::mutex HandlerLock;
TApplicationExceptionHandler& InstalledHandler() {
    static TApplicationExceptionHandler Handler;
    return Handler;
}

// The lists of owned components a notification walks, one per nesting level of the thread's
// notifications, kept for the next ones: telling a dataset's fields of each field made or
// freed copies the list every time, and the copies need no allocation once the lists grew.
// Set once the thread's lists are gone: components freed later in the thread's (or the
// process's) exit, by static or other thread-local owners, copy their list the plain way.
thread_local bool NotifiedListsGone = false;

class TNotifiedLists {
public:
    TNotifiedLists() = default;
    TNotifiedLists(const TNotifiedLists&) = delete;
    TNotifiedLists& operator=(const TNotifiedLists&) = delete;
    ~TNotifiedLists() { NotifiedListsGone = true; }

    class TLease {
    public:
        explicit TLease(TNotifiedLists& Lists) : FLists(Lists) {
            if (FLists.FDepth == FLists.FLists.size())
                FLists.FLists.push_back(std::make_unique<std::vector<TComponent*>>());
            FList = FLists.FLists[FLists.FDepth++].get();
        }
        ~TLease() {
            FList->clear();
            --FLists.FDepth;
        }
        TLease(const TLease&) = delete;
        TLease& operator=(const TLease&) = delete;
        std::vector<TComponent*>& List() { return *FList; }

    private:
        TNotifiedLists& FLists;
        std::vector<TComponent*>* FList = nullptr;
    };

private:
    std::vector<std::unique_ptr<std::vector<TComponent*>>> FLists;
    size_t FDepth = 0;
};

TNotifiedLists* ThreadNotifiedLists() {
    if (NotifiedListsGone) return nullptr;
    thread_local TNotifiedLists Lists;
    return &Lists;
}

}  // namespace

std::string TObject::ClassName() const {
    const char* Mangled = typeid(*this).name();
    int Status = 0;
    std::unique_ptr<char, void (*)(void*)> Demangled(
        abi::__cxa_demangle(Mangled, nullptr, nullptr, &Status), std::free);
    return Status == 0 && Demangled ? std::string(Demangled.get()) : std::string(Mangled);
}

void TPersistent::Assign(const TPersistent* Source) {
    if (Source != nullptr)
        Source->AssignTo(this);
    else
        AssignError(nullptr);
}

void TPersistent::AssignTo(TPersistent* Dest) const { Dest->AssignError(this); }

void TPersistent::AssignError(const TPersistent* Source) const {
    std::string SourceName = Source != nullptr ? Source->ClassName() : std::string("nil");
    throw EConvertError("Cannot assign a " + SourceName + " to a " + ClassName());
}

TComponent::TComponent(TComponent* AOwner) {
    if (AOwner != nullptr) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
    Destroying();
    // Everyone that asked to hear of this component's end hears of it now.
    while (!FFreeNotifies.empty()) {
        TComponent* Other = FFreeNotifies.back();
        FFreeNotifies.pop_back();
        Other->Unlink(this);
        try {
            Other->Notification(this, TOperation::opRemove);
        } catch (...) {
            ApplicationHandleException(this);
        }
    }
    DestroyComponents();
    if (FOwner == nullptr) return;
    try {
        FOwner->RemoveComponent(this);
    } catch (...) {
        ApplicationHandleException(this);
        FOwner->Unown(this);
    }
}

void TComponent::SetName(const std::string& NewName) { FName = NewName; }

TComponent* TComponent::FindComponent(const std::string& AName) const {
    if (AName.empty()) return nullptr;
    for (TComponent* Component : FComponents)
        if (SameText(Component->FName, AName)) return Component;
    return nullptr;
}

void TComponent::InsertComponent(TComponent* AComponent) {
    if (AComponent->FOwner != nullptr) AComponent->FOwner->RemoveComponent(AComponent);
    FComponents.push_back(AComponent);
    ++FComponentsVersion;
    AComponent->FOwner = this;
    if (IsDesigning()) AComponent->SetDesigning(true);
    Notification(AComponent, TOperation::opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
    Notification(AComponent, TOperation::opRemove);
    Unown(AComponent);
}

void TComponent::Unown(TComponent* AComponent) {
    auto Found = std::find(FComponents.begin(), FComponents.end(), AComponent);
    if (Found != FComponents.end()) {
        FComponents.erase(Found);
        ++FComponentsVersion;
    }
    AComponent->FOwner = nullptr;
}

void TComponent::DestroyComponents() {
    while (!FComponents.empty()) {
        TComponent* Last = FComponents.back();
        // The component leaves the list in its own destructor (through RemoveComponent).
        delete Last;
    }
}

void TComponent::Destroying() {
    if (IsDestroying()) return;
    FComponentState.Include(TComponentStateItem::csDestroying);
    for (TComponent* Component : FComponents) Component->Destroying();
}

void TComponent::SetDesigning(bool Value) {
    if (Value)
        FComponentState.Include(TComponentStateItem::csDesigning);
    else
        FComponentState.Exclude(TComponentStateItem::csDesigning);
    for (TComponent* Component : FComponents) Component->SetDesigning(Value);
}

void TComponent::BeginLoading() {
    FComponentState.Include(TComponentStateItem::csLoading);
    FComponentState.Include(TComponentStateItem::csReading);
}

void TComponent::EndLoading() {
    FComponentState.Exclude(TComponentStateItem::csReading);
    Loaded();
}

void TComponent::Loaded() { FComponentState.Exclude(TComponentStateItem::csLoading); }

void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
    if (Operation == TOperation::opRemove && AComponent != nullptr)
        RemoveFreeNotification(AComponent);
    if (FComponents.empty()) return;
    // A copy: a component told of the news may free others of the list. Only once the list
    // changed is each one looked for before it is told (a dataset's fields hear of every field
    // made or freed: a search each would cost the cube of their count).
    TNotifiedLists* Lists = ThreadNotifiedLists();
    std::optional<TNotifiedLists::TLease> Lease;
    std::vector<TComponent*> OwnCopy;
    if (Lists) Lease.emplace(*Lists);
    std::vector<TComponent*>& Owned = Lease ? Lease->List() : OwnCopy;
    Owned.assign(FComponents.begin(), FComponents.end());
    const uint64_t Version = FComponentsVersion;
    for (TComponent* Component : Owned)
        if (Component != AComponent &&
            (FComponentsVersion == Version ||
             std::find(FComponents.begin(), FComponents.end(), Component) != FComponents.end()))
            Component->Notification(AComponent, Operation);
}

void TComponent::FreeNotification(TComponent* AComponent) {
    if (AComponent == nullptr || AComponent == this) return;
    if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) == FFreeNotifies.end())
        FFreeNotifies.push_back(AComponent);
    if (std::find(AComponent->FFreeNotifies.begin(), AComponent->FFreeNotifies.end(), this) ==
        AComponent->FFreeNotifies.end())
        AComponent->FFreeNotifies.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
    Unlink(AComponent);
    AComponent->Unlink(this);
}

void TComponent::Unlink(TComponent* AComponent) {
    auto Found = std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent);
    if (Found != FFreeNotifies.end()) FFreeNotifies.erase(Found);
}

void SetApplicationExceptionHandler(TApplicationExceptionHandler Handler) {
    std::lock_guard<std::mutex> Guard(HandlerLock);
    InstalledHandler() = std::move(Handler);
}

void ApplicationHandleException(TObject* Sender) {
    TApplicationExceptionHandler Handler;
    {
        std::lock_guard<std::mutex> Guard(HandlerLock);
        Handler = InstalledHandler();
    }
    try {
        throw;
    } catch (const std::exception& E) {
        if (Handler) {
            Handler(Sender, E);
        } else {
            const auto* Known = dynamic_cast<const Exception*>(&E);
            std::cerr << (Known != nullptr ? Known->ClassName() : "Exception") << ": " << E.what()
                      << '\n';
        }
    } catch (...) {
        std::cerr << "Unknown exception\n";
    }
}
