// Data-aware controls: each is bound to a data source and a field, shows the field of the
// dataset's current record, follows the dataset as it moves, and writes the user's change
// back through the dataset (any change of its value by the user, typed, pasted, dropped,
// composed by an input method, spun or picked, puts the dataset into edit mode; a post
// writes the record). Where the dataset cannot be edited the control is read-only, and a
// change that still reaches it is undone at once, so nothing the user sees is silently lost.
// Yes/no values are the texts "True" and "False". The grid over a dataset shows its records
// as they come into view, keeps its current row on the dataset's current record, and moves
// the dataset when the user picks a row.
// Invariant: a control never writes a field it did not change (a change made by code to the
// dataset is shown, not written back), and never writes while its link is read-only.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/data_link.h"
#include "platform/db/dataset.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_grid_model.h"
#include "platform/ui/grid.h"

// The link of one control to one field.
class TFieldDataLink : public TDataLink {
public:
    const std::string& FieldName() const { return FFieldName; }
    void SetFieldName(const std::string& Value);
    // The bound field, or nullptr (inactive, or no such field).
    TField* Field() const { return FField; }
    // Whether the user changed the control since it last showed the field.
    bool Modified() const { return FModified; }
    // The control changed: remembers that its value must be written.
    void SetModified() { FModified = true; }
    // Shows the field again, dropping the user's change.
    void Reset();
    // Whether the field may be written now (active, field writable, link not read-only).
    bool CanModify() const;

    std::function<void()> OnDataChange;     // show the field's value
    std::function<void()> OnEditingChange;  // the dataset entered or left edit mode
    std::function<void()> OnUpdateData;     // write the control's value into the field
    std::function<void()> OnActiveChange;

protected:
    void ActiveChanged() override;
    void DataSetChanged() override;
    void EditingChanged() override;
    void LayoutChanged() override;
    void RecordChanged(TField* Field) override;
    void UpdateData() override;

private:
    void UpdateField();

    std::string FFieldName;
    TField* FField = nullptr;
    bool FModified = false;
};

// The binding every data-aware control has.
class TDBControlBinding {
public:
    TDataSource* DataSource() const { return FLink.DataSource(); }
    void SetDataSource(TDataSource* Source) { FLink.SetDataSource(Source); }
    const std::string& DataField() const { return FLink.FieldName(); }
    void SetDataField(const std::string& Name) { FLink.SetFieldName(Name); }
    TField* Field() const { return FLink.Field(); }
    bool ReadOnlyLink() const { return FLink.ReadOnly(); }
    void SetReadOnlyLink(bool Value) { FLink.SetReadOnly(Value); }
    TFieldDataLink& DataLink() { return FLink; }

protected:
    virtual ~TDBControlBinding() = default;
    // Shows the bound field's value in the control.
    virtual void ShowField() = 0;
    // The field's value or the record changed: shows it, except while the control itself is
    // putting the dataset into edit mode over a change the user has already made.
    void DataChanged() {
        if (!FEnteringEdit) ShowField();
    }
    // The user changed the value the control shows: puts the dataset into edit mode, keeping
    // the change, and marks the value for writing. False when the field cannot be written
    // now; the control then shows the field again, undoing the change.
    bool UserChanged();
    // UserChanged, then writes the value into the field at once (lists, check boxes, pickers).
    bool CommitChoice();
    // Whether the user may change the value now: the field can be written, and the dataset
    // is in edit mode or its source puts it there on a change.
    bool AcceptsChanges() const;

    TFieldDataLink FLink;
    bool FShowing = false;       // the control is being set from the field, not by the user
    bool FEnteringEdit = false;  // UserChanged is putting the dataset into edit mode
};

class TDBEdit : public QLineEdit, public TDBControlBinding {
    Q_OBJECT
public:
    explicit TDBEdit(QWidget* Parent = nullptr);

protected:
    void ShowField() override;
    void keyPressEvent(QKeyEvent* Event) override;

private:
    void UpdateReadOnly();
};

class TDBMemo : public QPlainTextEdit, public TDBControlBinding {
    Q_OBJECT
public:
    explicit TDBMemo(QWidget* Parent = nullptr);

protected:
    void focusOutEvent(QFocusEvent* Event) override;
    void ShowField() override;
};

// A list of items over a text field; an item may carry a stored value of its own (the field
// holds the value, the list shows the text). Typing is allowed when the box is editable.
class TDBComboBox : public QComboBox, public TDBControlBinding {
    Q_OBJECT
public:
    explicit TDBComboBox(QWidget* Parent = nullptr);
    void AddItem(const QString& Text, const QString& StoredValue = {});
    void ClearItems();
    std::function<void()> OnChange;

protected:
    void ShowField() override;

private:
    QString StoredValueOf(int Index) const;
};

// A list filled from another dataset: the ListField of each of its records; choosing an item
// writes that record's KeyField value into the bound field.
class TDBLookupComboBox : public QComboBox, public TDBControlBinding {
    Q_OBJECT
public:
    explicit TDBLookupComboBox(QWidget* Parent = nullptr);
    ~TDBLookupComboBox() override;
    void SetListSource(TDataSource* Source);
    void SetListField(const std::string& Name);
    void SetKeyField(const std::string& Name);
    // Re-reads the list dataset.
    void RefreshList();
    // The list closed after the user chose (or left) an item.
    std::function<void()> OnCloseUp;
    void hidePopup() override;

protected:
    void ShowField() override;

private:
    class TListLink;
    std::unique_ptr<TListLink> FListLink;
    std::string FListField;
    std::string FKeyField;
    std::vector<QString> FKeys;
};

// A check box over a yes/no text field: checked when the field reads ValueChecked (any case).
class TDBCheckBox : public QCheckBox, public TDBControlBinding {
    Q_OBJECT
public:
    explicit TDBCheckBox(QWidget* Parent = nullptr);
    QString ValueChecked = QStringLiteral("True");
    QString ValueUnchecked = QStringLiteral("False");
    std::function<void()> OnClick;

protected:
    void ShowField() override;
};

// A date picker over a date field, or over a text field holding "dd/MM/yyyy".
class TDBDatePicker : public TDatePicker, public TDBControlBinding {
    Q_OBJECT
public:
    explicit TDBDatePicker(QWidget* Parent = nullptr);
    // Runs after the picker wrote a changed date (the control's own OnChange).
    std::function<void()> OnDateChange;

protected:
    void ShowField() override;
};

// A time picker over a time or date-time field, or a text field holding "HH:mm".
class TDBTimePicker : public TTimePicker, public TDBControlBinding {
    Q_OBJECT
public:
    explicit TDBTimePicker(QWidget* Parent = nullptr);

protected:
    void ShowField() override;
};

class TDBText : public QLabel, public TDBControlBinding {
    Q_OBJECT
public:
    explicit TDBText(QWidget* Parent = nullptr);

protected:
    void ShowField() override;
};

// One column of the grid over a dataset.
struct TDBGridColumn {
    std::string FieldName;  // empty: an unbound column (a narrow first column, say)
    QString Title;
    int Width = 64;
    bool CheckBox = false;  // "True"/"False" shown and toggled as a check box
    int Decimals = -1;      // numbers with this many decimals; -1: the field's text
    bool Visible = true;
    bool ReadOnly = false;  // the user may not edit it in the grid
    // Unset: a number (a numeric field, or Decimals set), a date (a date field), else a text.
    std::optional<TGridEditorKind> Editor = std::nullopt;
};

// The grid over a dataset, backed by a TDataSetTableModel: only the rows that come into view
// are read (a table of any size opens at the cost of a screenful), and the grid's current row
// follows the dataset's current record.
class TDBGrid : public TStringGrid {
    Q_OBJECT
public:
    explicit TDBGrid(QWidget* Parent = nullptr);
    ~TDBGrid() override;

    TDataSource* DataSource() const;
    void SetDataSource(TDataSource* Source);
    void SetColumns(std::vector<TDBGridColumn> Columns);
    const std::vector<TDBGridColumn>& Columns() const { return FColumns; }
    // Forgets the rows read and reads the rows in view again.
    void Reload();
    // The grid row of the dataset's current record (-1 when there is none, or when a dataset
    // read only forward has not been read that far).
    int RowOfCurrentRecord() const;
    // The records behind the rows.
    TDataSetTableModel& Model() { return *FModel; }
    void LoadRows(int FirstRow, int LastRow) override;

    // A header click sorts the rows by its column (reading every record); OnCanSort (of the
    // grid) is asked first and may veto it. A click on a check-box cell writes "True" or
    // "False" into its field and posts the record, then runs OnCheckBoxClick.

    // Editing (SetEditable): the text the user stores in a cell is written into its field
    // through the dataset, by its rules (edit, write, post), when the link and the field may
    // be written and the source edits on a change (AutoEdit). A record is posted as soon as a
    // cell of it is stored, except a new one: it waits while the user goes from cell to cell
    // of its row, and is posted by Enter, by leaving the row or by leaving the grid. An error
    // of the dataset goes to the application's handler: a value the field refuses keeps the
    // editor open; a refused post leaves the record in edit or insert mode, its row showing
    // it, until the user completes it or drops it with Esc. A record the program appends or
    // inserts shows as a new last row; Down on the last row appends one (SetAllowNewRows), and
    // typing into the one blank row of an empty table does too.
    bool CanEditCell(int Col, int Row) const override;

    // A translated header text ("Cells[<col>,0]") becomes its column's title, so the rows
    // read again keep it.
    bool SetTranslatedText(const QString& Property, const QString& Text) override;

protected:
    void CellClicked(int Col, int Row) override;
    void CheckBoxToggled(int Col, int Row, bool Checked) override;
    // A dataset's column is not ticked as a whole from its header: the box stays as it was.
    void HeaderCheckBoxToggled(int Col, int Row, bool Checked) override;
    void SortRows(int Col, bool Ascending, TGridSortKind Kind) override;
    TGridEditorKind CellEditorKind(int Col, int Row) const override;
    bool StoreCell(int Col, int Row, const QString& Text, bool WithinRow) override;
    bool EditCancelled(int Col, int Row, bool EditorWasOpen) override;
    bool LeaveRow(int Row) override;
    bool AppendRow() override;
    bool IsUntouchedNewRow(int Row) const override;

private:
    class TGridLink;
    friend class TGridLink;
    void FollowDataSet();
    void ShowCurrentRecord();
    void FillRow(int Row);
    // Blanks the rows shown so far, to be read again as they come into view.
    void ForgetShownRows();
    void LoadRowsInView();
    TDataSet* ActiveDataSet() const;
    TField* ColumnField(int Col) const;
    // The row of the record in edit or insert mode; -1 when the dataset is browsing.
    int PendingRow() const;
    // The record being inserted, as the last row.
    void ShowInsertRow();
    // Puts the dataset into edit mode on the row's record (posting or dropping another
    // record waiting), or appends a record for the blank row of an empty table.
    bool MoveToRowForEditing(int Row);
    // Posts a record waiting in edit or insert mode; a refusal goes to the error handler.
    bool PostPending();
    // Moves the dataset to the row the user picked.
    void GotoPickedRow(TDataSet& Data, const TBookmark& Bookmark);

    std::unique_ptr<TGridLink> FLink;
    TDataSetTableModel* FModel;  // owned as a child object
    std::vector<TDBGridColumn> FColumns;
    std::vector<bool> FShown;  // per grid row: filled from the model
    // The rows FShown marks, so that forgetting them reads no row of a long table that was
    // never shown.
    std::vector<int> FShownRows;
    void MarkShown(int Row);
    bool FLoading = false;
    bool FPicking = false;  // the grid is moving the dataset to the row the user picked
    int FInsertRow = -1;    // the row showing the record being inserted
};
