// Data sources and data links: a TDataSource joins one dataset to any number of TDataLink
// objects (controls, detail datasets), passing on every data event of the dataset while
// it is enabled. A link sees a window of BufferCount records of the dataset's buffer ring;
// the dataset keeps as many buffers as its largest link asks for.
// TDetailDataLink names the dataset that follows the link; TMasterDataLink is the link of
// a detail dataset to its master: it tells the detail when the master's key fields move.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/db/component.h"
#include "platform/db/db_types.h"

class TDataSet;
class TDataLink;
class TField;

class TDataSource : public TComponent {
public:
    explicit TDataSource(TComponent* AOwner);
    ~TDataSource() override;

    TDataSet* DataSet() const { return FDataSet; }
    void SetDataSet(TDataSet* ADataSet);
    // While disabled the links see the dataset as inactive and hear nothing.
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value);
    // Controls may put the dataset into edit mode when the user types.
    bool AutoEdit() const { return FAutoEdit; }
    void SetAutoEdit(bool Value) { FAutoEdit = Value; }
    // The dataset's state as the links see it (dsInactive while disabled).
    TDataSetState State() const { return FState; }
    // Puts the dataset into edit mode when AutoEdit is on and it is browsing.
    void Edit();
    // Whether this source is DataSet's own master source, or its master's, and so on.
    bool IsLinkedTo(const TDataSet* ADataSet) const;

    int DataLinkCount() const { return static_cast<int>(FDataLinks.size()); }
    TDataLink* DataLinks(int Index) const { return FDataLinks.at(static_cast<size_t>(Index)); }

    TNotifyEvent OnStateChange;
    // Sender and the field that changed (nullptr: the whole record or the records shown).
    std::function<void(TObject* Sender, TField* Field)> OnDataChange;
    TNotifyEvent OnUpdateData;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    friend class TDataSet;
    friend class TDataLink;

    void DataEvent(TDataEvent Event, intptr_t Info);
    void NotifyDataLinks(TDataEvent Event, intptr_t Info);
    void SetState(TDataSetState Value);
    void UpdateState();
    void AddDataLink(TDataLink* Link);
    void RemoveDataLink(TDataLink* Link);

    TDataSet* FDataSet = nullptr;
    std::vector<TDataLink*> FDataLinks;
    bool FEnabled = true;
    bool FAutoEdit = true;
    TDataSetState FState = TDataSetState::dsInactive;
};

class TDataLink : public TPersistent {
public:
    TDataLink() = default;
    ~TDataLink() override;

    TDataSource* DataSource() const { return FDataSource; }
    void SetDataSource(TDataSource* ADataSource);
    TDataSet* DataSet() const;
    // The source's dataset is open and the source enabled.
    bool Active() const { return FActive; }
    // The dataset is in dsEdit, dsInsert or dsSetKey.
    bool Editing() const { return FEditing; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value);

    // Records the link shows at once; the dataset keeps at least this many buffers.
    int BufferCount() const { return FBufferCount; }
    void SetBufferCount(int Value);
    // Records the link's window holds now (at most BufferCount).
    int RecordCount() const;
    // Position of the dataset's current record within the link's window; setting it makes
    // another record of the window current for reading (without scroll events).
    int ActiveRecord() const;
    void SetActiveRecord(int Value);
    bool Bof() const;
    bool Eof() const;

    // Puts the dataset into edit mode (through the source's Edit) and answers Editing.
    bool Edit();
    // Asks the link to write its pending change into the fields (through UpdateData).
    void UpdateRecord();

protected:
    // The dataset opened or closed (Active changed).
    virtual void ActiveChanged() {}
    // The dataset asks its links to leave editing before it moves or closes.
    virtual void CheckBrowseMode() {}
    // The records shown changed as a whole; by default the same as RecordChanged(nullptr).
    virtual void DataSetChanged();
    // The ring rotated by Distance records; by default DataSetChanged.
    virtual void DataSetScrolled(int Distance);
    virtual void EditingChanged() {}
    virtual void FocusControl(TField* Field);
    virtual void LayoutChanged();
    // A field changed (Field), or the record as a whole (nullptr).
    virtual void RecordChanged(TField* Field);
    virtual void UpdateData() {}
    // The dataset this link drives as a detail, if any (for the circular-link check).
    virtual TDataSet* GetDetailDataSet() { return nullptr; }

private:
    friend class TDataSource;
    friend class TDataSet;

    void DataEvent(TDataEvent Event, intptr_t Info);
    void UpdateState();
    void SetActive(bool Value);
    void SetEditing(bool Value);
    void UpdateRange();
    int DataSetActiveRecord() const;
    int DataSetRecordCount() const;

    TDataSource* FDataSource = nullptr;
    int FFirstRecord = 0;
    int FBufferCount = 1;
    bool FActive = false;
    bool FEditing = false;
    bool FReadOnly = false;
    bool FUpdating = false;
};

class TDetailDataLink : public TDataLink {
public:
    TDataSet* DetailDataSet() { return GetDetailDataSet(); }
};

// The link of a detail dataset to its master. OnMasterChange runs when the master opens or
// one of the master fields (or the whole record) changes; OnMasterDisable when it closes.
class TMasterDataLink : public TDetailDataLink {
public:
    explicit TMasterDataLink(TDataSet* ADataSet) : FDataSet(ADataSet) {}

    // Master field names separated by ";".
    const std::string& FieldNames() const { return FFieldNames; }
    void SetFieldNames(const std::string& Value);
    // The master's field objects for FieldNames (empty while inactive).
    const std::vector<TField*>& Fields() const { return FFields; }

    TNotifyEvent OnMasterChange;
    TNotifyEvent OnMasterDisable;

protected:
    void ActiveChanged() override;
    void CheckBrowseMode() override;
    TDataSet* GetDetailDataSet() override { return FDataSet; }
    void LayoutChanged() override;
    void RecordChanged(TField* Field) override;

private:
    void BuildFields();

    TDataSet* FDataSet;
    std::string FFieldNames;
    std::vector<TField*> FFields;
};
