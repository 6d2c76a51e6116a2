// The component model the dataset layer and the engine's components are built on: objects
// that know their class name, persistent objects that copy themselves with Assign, and
// components with an owner, a name, a state and notifications.
// A component created with an owner belongs to it (it must come from new): the owner deletes
// its components, last first, when it goes. Every component told of another by
// FreeNotification hears of its removal (opRemove) before the other is gone.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "platform/db/db_types.h"

class TObject {
public:
    TObject() = default;
    virtual ~TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;

    // The name of the object's class as the code spells it ("TStringList").
    std::string ClassName() const;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

class TPersistent : public TObject {
public:
    // Copies Source into this object. Raises EConvertError "Cannot assign a <source class>
    // to a <class>" when neither side knows how.
    virtual void Assign(const TPersistent* Source);

protected:
    // Lets Source copy itself into Dest; the default refuses.
    virtual void AssignTo(TPersistent* Dest) const;
    void AssignError(const TPersistent* Source) const;
};

enum class TComponentStateItem : uint8_t {
    csLoading = 0,  // the component's properties are being read; Loaded follows
    csReading = 1,
    csDestroying = 2,  // the component is going away
    csDesigning = 3,   // the component sits on an owner that is being designed
};
using TComponentState = TSet<TComponentStateItem>;

enum class TOperation : uint8_t { opInsert = 0, opRemove = 1 };

class TComponent : public TPersistent {
public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;

    TComponent* Owner() const { return FOwner; }
    const std::string& Name() const { return FName; }
    virtual void SetName(const std::string& NewName);

    int ComponentCount() const { return static_cast<int>(FComponents.size()); }
    // REQUIRES: 0 <= Index < ComponentCount().
    TComponent* Components(int Index) const { return FComponents.at(static_cast<size_t>(Index)); }
    // The owned component of that name (ignoring case), or nullptr.
    TComponent* FindComponent(const std::string& AName) const;
    // Takes AComponent into this component's ownership and tells the owned components
    // (opInsert); RemoveComponent gives it up after telling them (opRemove).
    void InsertComponent(TComponent* AComponent);
    void RemoveComponent(TComponent* AComponent);
    // Deletes every owned component, the last first.
    void DestroyComponents();

    TComponentState ComponentState() const { return FComponentState; }
    bool IsLoading() const { return FComponentState.Contains(TComponentStateItem::csLoading); }
    bool IsReading() const { return FComponentState.Contains(TComponentStateItem::csReading); }
    bool IsDestroying() const {
        return FComponentState.Contains(TComponentStateItem::csDestroying);
    }
    bool IsDesigning() const { return FComponentState.Contains(TComponentStateItem::csDesigning); }
    // Marks this component and its owned components as going away; a descendant's
    // destructor calls it first, so that its own clean-up sees the state.
    void Destroying();
    void SetDesigning(bool Value);
    // Brackets the reading of the component's properties: BeginLoading sets csLoading and
    // csReading; EndLoading clears csReading and calls Loaded, which clears csLoading.
    void BeginLoading();
    void EndLoading();

    // AComponent will tell this one when it goes, and the other way round.
    void FreeNotification(TComponent* AComponent);
    void RemoveFreeNotification(TComponent* AComponent);
    // Whether another component is to be told when this one goes (or the other way round).
    bool HasFreeNotifications() const { return !FFreeNotifies.empty(); }

protected:
    virtual void Loaded();
    // Another component was inserted into or removed from this one's owner, or a component
    // this one asked to be told about is going. The default passes the news on to the
    // owned components.
    virtual void Notification(TComponent* AComponent, TOperation Operation);

private:
    void Unlink(TComponent* AComponent);
    void Unown(TComponent* AComponent);

    TComponent* FOwner = nullptr;
    std::string FName;
    std::vector<TComponent*> FComponents;
    // Counts the changes of FComponents: news passed on checks the list again only after one.
    uint64_t FComponentsVersion = 0;
    std::vector<TComponent*> FFreeNotifies;
    TComponentState FComponentState;
};

// The application-wide handler of exceptions that an operation catches and reports instead
// of passing them on (a filter handler that raises, a failing notification). Without one
// installed the exception is written to the standard error stream.
using TApplicationExceptionHandler = std::function<void(TObject* Sender, const std::exception& E)>;
void SetApplicationExceptionHandler(TApplicationExceptionHandler Handler);
// REQUIRES: called inside a catch block; hands the exception being handled to the handler.
void ApplicationHandleException(TObject* Sender);
