// Data sources, data links and the master link of detail datasets.

#include "platform/db/data_link.h"

#include <algorithm>

#include "platform/db/dataset.h"
#include "platform/db/db_errors.h"

namespace {

// Edit, insert and set-key states count as editing. UpdateState uses this for the link's editing
// flag, and a read-only link never edits.
bool IsEditState(TDataSetState State) {
    return State == TDataSetState::dsEdit || State == TDataSetState::dsInsert ||
           State == TDataSetState::dsSetKey;
}

// Longest master chain followed before a chain counts as endless.
constexpr int MaxLinkDepth = 1000;

}  // namespace

TDataSource::TDataSource(TComponent* AOwner) : TComponent(AOwner) {}

// Destroying marks csDestroying first, so SetState skips the handlers while links let go. The
// handlers are cleared as well, so none of them runs during teardown.
TDataSource::~TDataSource() {
    Destroying();
    OnStateChange = nullptr;
    OnDataChange = nullptr;
    OnUpdateData = nullptr;
    // A link that raises while it lets go is reported; the destructor goes on.
    while (!FDataLinks.empty()) {
        try {
            FDataLinks.back()->SetDataSource(nullptr);
        } catch (...) {
            ApplicationHandleException(this);
        }
    }
    if (FDataSet != nullptr) {
        FDataSet->RemoveDataSource(this);
        FDataSet = nullptr;
    }
}

// Setting the same dataset does nothing. The circular check runs before anything changes, so a
// refused dataset leaves the old one linked. FreeNotification makes Notification clear FDataSet
// when the dataset is freed.
void TDataSource::SetDataSet(TDataSet* ADataSet) {
    if (ADataSet == FDataSet) return;
    if (IsLinkedTo(ADataSet)) DatabaseError(DBMessages::SCircularDataLink, this);
    if (FDataSet != nullptr) {
        RemoveFreeNotification(FDataSet);
        FDataSet->RemoveDataSource(this);
    }
    FDataSet = ADataSet;
    if (FDataSet != nullptr) {
        FreeNotification(FDataSet);
        FDataSet->AddDataSource(this);
    }
    UpdateState();
}

void TDataSource::SetEnabled(bool Value) {
    FEnabled = Value;
    UpdateState();
}

void TDataSource::Edit() {
    if (FAutoEdit && FState == TDataSetState::dsBrowse) FDataSet->Edit();
}

// Walks the master chain up from ADataSet, through each dataset's GetDataSource and that source's
// dataset. It is true if this source appears. Example: if A's source is this one, then A cannot
// become this source's dataset. A null ADataSet gives false. A chain still going after
// MaxLinkDepth steps counts as linked.
bool TDataSource::IsLinkedTo(const TDataSet* ADataSet) const {
    TDataSet* Current = const_cast<TDataSet*>(ADataSet);
    for (int Depth = 0; Current != nullptr && Depth < MaxLinkDepth; ++Depth) {
        TDataSource* Master = Current->GetDataSource();
        if (Master == nullptr) return false;
        if (Master == this) return true;
        Current = Master->DataSet();
    }
    return Current != nullptr;
}

// The base runs first, passing the news to owned components and dropping the free notification.
// Then a departing dataset leaves this source inactive.
void TDataSource::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    if (Operation == TOperation::opRemove && AComponent == FDataSet) {
        FDataSet = nullptr;
        UpdateState();
    }
}

// deUpdateState is handled even while disabled; a disabled source passes on no other event. For
// field and record changes, Info carries the TField*.
void TDataSource::DataEvent(TDataEvent Event, intptr_t Info) {
    if (Event == TDataEvent::deUpdateState) {
        UpdateState();
        return;
    }
    if (!FEnabled) return;
    NotifyDataLinks(Event, Info);
    switch (Event) {
        case TDataEvent::deFieldChange:
        case TDataEvent::deRecordChange:
            if (OnDataChange) OnDataChange(this, reinterpret_cast<TField*>(Info));
            break;
        case TDataEvent::deDataSetChange:
        case TDataEvent::deDataSetScroll:
        case TDataEvent::deLayoutChange:
            if (OnDataChange) OnDataChange(this, nullptr);
            break;
        case TDataEvent::deUpdateRecord:
            if (OnUpdateData) OnUpdateData(this);
            break;
        default:
            break;
    }
}

// Works on a copy and makes two passes: links that are not TDetailDataLink, then detail links. A
// link removed by an earlier call is no longer in FDataLinks and is skipped.
void TDataSource::NotifyDataLinks(TDataEvent Event, intptr_t Info) {
    // Controls first, the links of detail datasets after them; a link may leave meanwhile.
    std::vector<TDataLink*> Links = FDataLinks;
    for (int Pass = 0; Pass < 2; ++Pass)
        for (TDataLink* Link : Links) {
            bool IsDetail = dynamic_cast<TDetailDataLink*>(Link) != nullptr;
            if (IsDetail != (Pass == 1)) continue;
            if (std::find(FDataLinks.begin(), FDataLinks.end(), Link) != FDataLinks.end())
                Link->DataEvent(Event, Info);
        }
}

// Links hear of the new state before the handlers run. OnDataChange also fires when the source
// leaves dsInactive, so data shown when the source was inactive is refreshed.
void TDataSource::SetState(TDataSetState Value) {
    if (FState == Value) return;
    TDataSetState Prior = FState;
    FState = Value;
    NotifyDataLinks(TDataEvent::deUpdateState, 0);
    if (IsDestroying()) return;
    if (OnStateChange) OnStateChange(this);
    if (Prior == TDataSetState::dsInactive && OnDataChange) OnDataChange(this, nullptr);
}

void TDataSource::UpdateState() {
    SetState(FEnabled && FDataSet != nullptr ? FDataSet->State() : TDataSetState::dsInactive);
}

// FDataSource is set before UpdateState, so the link reads this source's state. The dataset
// recounts its buffers because the new link's BufferCount may need more.
void TDataSource::AddDataLink(TDataLink* Link) {
    FDataLinks.push_back(Link);
    Link->FDataSource = this;
    if (FDataSet != nullptr) FDataSet->UpdateBufferCount();
    Link->UpdateState();
}

// FDataSource is cleared first, so the link's UpdateState sees dsInactive and the link goes
// inactive.
void TDataSource::RemoveDataLink(TDataLink* Link) {
    Link->FDataSource = nullptr;
    auto Found = std::find(FDataLinks.begin(), FDataLinks.end(), Link);
    if (Found != FDataLinks.end()) FDataLinks.erase(Found);
    Link->UpdateState();
    if (FDataSet != nullptr) FDataSet->UpdateBufferCount();
}

TDataLink::~TDataLink() {
    if (FDataSource == nullptr) return;
    try {
        FDataSource->RemoveDataLink(this);
    } catch (...) {
        ApplicationHandleException(FDataSource);
    }
}

void TDataLink::SetDataSource(TDataSource* ADataSource) {
    if (ADataSource == FDataSource) return;
    if (FDataSource != nullptr) FDataSource->RemoveDataLink(this);
    if (ADataSource != nullptr) ADataSource->AddDataLink(this);
}

TDataSet* TDataLink::DataSet() const {
    return FDataSource != nullptr ? FDataSource->DataSet() : nullptr;
}

void TDataLink::SetReadOnly(bool Value) {
    if (FReadOnly == Value) return;
    FReadOnly = Value;
    UpdateState();
}

// Values below 1 become 1. The range is fitted before the dataset recounts its buffers and again
// after, because the recount may change the dataset's record count.
void TDataLink::SetBufferCount(int Value) {
    if (Value < 1) Value = 1;
    if (FBufferCount == Value) return;
    FBufferCount = Value;
    if (FActive) {
        UpdateRange();
        DataSet()->UpdateBufferCount();
        UpdateRange();
    }
}

int TDataLink::DataSetActiveRecord() const { return FActive ? DataSet()->FActiveRecord : 0; }
int TDataLink::DataSetRecordCount() const { return FActive ? DataSet()->FRecordCount : 0; }

// Example: 10 records in the dataset, FFirstRecord 3 and a buffer count of 5 give 7, clamped to 5.
int TDataLink::RecordCount() const {
    int Count = DataSetRecordCount() - FFirstRecord;
    return std::clamp(Count, 0, FBufferCount);
}

int TDataLink::ActiveRecord() const { return DataSetActiveRecord() - FFirstRecord; }

// Value counts from the link's window, so it is shifted by FFirstRecord into the dataset's
// numbering.
void TDataLink::SetActiveRecord(int Value) {
    // REQUIRES: the link is active and 0 <= Value < RecordCount().
    if (!FActive) return;
    DataSet()->FActiveRecord = Value + FFirstRecord;
}

bool TDataLink::Bof() const { return FActive && DataSet()->Bof(); }
bool TDataLink::Eof() const { return FActive && DataSet()->Eof(); }

bool TDataLink::Edit() {
    if (FDataSource != nullptr && !FReadOnly) FDataSource->Edit();
    return FEditing;
}

// FUpdating stays set while UpdateData runs, so change events that UpdateData raises do not reach
// RecordChanged. It is reset before an exception goes on.
void TDataLink::UpdateRecord() {
    FUpdating = true;
    try {
        UpdateData();
    } catch (...) {
        FUpdating = false;
        throw;
    }
    FUpdating = false;
}

void TDataLink::DataSetChanged() { RecordChanged(nullptr); }
void TDataLink::DataSetScrolled(int) { DataSetChanged(); }
void TDataLink::FocusControl(TField*) {}
void TDataLink::LayoutChanged() { DataSetChanged(); }
void TDataLink::RecordChanged(TField*) {}

void TDataLink::DataEvent(TDataEvent Event, intptr_t Info) {
    if (Event == TDataEvent::deUpdateState) {
        UpdateState();
        return;
    }
    if (!FActive) return;
    switch (Event) {
        case TDataEvent::deFieldChange:
        case TDataEvent::deRecordChange:
            if (!FUpdating) RecordChanged(reinterpret_cast<TField*>(Info));
            break;
        case TDataEvent::deDataSetChange:
            UpdateRange();
            DataSetChanged();
            break;
        case TDataEvent::deDataSetScroll:
            // The ring turned: the records of the window moved by Info buffers.
            FFirstRecord += static_cast<int>(Info);
            UpdateRange();
            DataSetScrolled(static_cast<int>(Info));
            break;
        case TDataEvent::deLayoutChange:
            UpdateRange();
            LayoutChanged();
            break;
        case TDataEvent::deUpdateRecord:
            UpdateRecord();
            break;
        case TDataEvent::deCheckBrowseMode:
            CheckBrowseMode();
            break;
        case TDataEvent::deFocusControl:
            FocusControl(reinterpret_cast<TField*>(Info));
            break;
        default:
            break;
    }
}

void TDataLink::UpdateState() {
    TDataSetState State = FDataSource != nullptr ? FDataSource->State() : TDataSetState::dsInactive;
    SetActive(State != TDataSetState::dsInactive);
    SetEditing(IsEditState(State) && !FReadOnly);
}

// An inactive link's window starts at 0. An active one fits its window to the dataset first, so
// ActiveChanged sees a valid range.
void TDataLink::SetActive(bool Value) {
    if (FActive == Value) return;
    FActive = Value;
    if (Value)
        UpdateRange();
    else
        FFirstRecord = 0;
    ActiveChanged();
}

void TDataLink::SetEditing(bool Value) {
    if (FEditing == Value) return;
    FEditing = Value;
    EditingChanged();
}

// Example: active record 7, buffer count 5, 10 records. Lowest = 3 and Highest = max(min(5, 7), 0)
// = 5, so an FFirstRecord of 0 becomes 3 and the window covers 3 to 7. With no records, both
// bounds are 0.
void TDataLink::UpdateRange() {
    // Keep the dataset's active record inside the window and the window inside the ring.
    int Active = DataSetActiveRecord();
    int Lowest = std::max(Active - FBufferCount + 1, 0);
    int Highest = std::max(std::min(DataSetRecordCount() - FBufferCount, Active), 0);
    Highest = std::max(Highest, Lowest);
    FFirstRecord = std::clamp(FFirstRecord, Lowest, Highest);
}

void TMasterDataLink::SetFieldNames(const std::string& Value) {
    if (FFieldNames == Value) return;
    FFieldNames = Value;
    ActiveChanged();
}

// The list stays empty while the link is inactive or no names are set. Otherwise it holds the
// master dataset's fields named in FFieldNames.
void TMasterDataLink::BuildFields() {
    FFields.clear();
    if (!Active() || FFieldNames.empty()) return;
    FFields = DataSet()->GetFieldList(FFieldNames);
}

// Acts only while FDataSet is active and not being destroyed. An active link with master fields
// raises OnMasterChange; otherwise OnMasterDisable runs.
void TMasterDataLink::ActiveChanged() {
    BuildFields();
    if (FDataSet->Active() && !FDataSet->IsDestroying()) {
        if (Active() && !FFields.empty()) {
            if (OnMasterChange) OnMasterChange(this);
        } else if (OnMasterDisable) {
            OnMasterDisable(this);
        }
    }
}

void TMasterDataLink::CheckBrowseMode() {
    if (FDataSet->Active()) FDataSet->CheckBrowseMode();
}

void TMasterDataLink::LayoutChanged() { ActiveChanged(); }

// Ignored while the master source is in dsSetKey. A change of a single field counts only if that
// field is one of the master fields; a null Field means the whole record changed.
void TMasterDataLink::RecordChanged(TField* Field) {
    if (DataSource()->State() != TDataSetState::dsSetKey && FDataSet->Active() &&
        !FFields.empty() &&
        (Field == nullptr || std::find(FFields.begin(), FFields.end(), Field) != FFields.end()) &&
        OnMasterChange)
        OnMasterChange(this);
}
