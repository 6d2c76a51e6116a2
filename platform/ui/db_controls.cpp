// Data-aware controls.

#include "platform/ui/db_controls.h"

#include <QCalendarWidget>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QToolTip>
#include <algorithm>
#include <climits>

#include "platform/formats/formats.h"
#include "platform/ui/application.h"
#include "platform/ui/translation.h"

// ---- Field link ------------------------------------------------------------------------------

void TFieldDataLink::SetFieldName(const std::string& Value) {
    // Setting the same name does nothing, so the control is not redrawn and its pending change not
    // dropped.
    if (FFieldName == Value) return;
    FFieldName = Value;
    UpdateField();
}

void TFieldDataLink::UpdateField() {
    // A field is looked up only with an active link, a dataset and a non-empty name, otherwise the
    // link holds none; the control's unsaved change is then forgotten and OnDataChange shows the
    // field anew.
    FField =
        Active() && DataSet() && !FFieldName.empty() ? DataSet()->FindField(FFieldName) : nullptr;
    FModified = false;
    if (OnDataChange) OnDataChange();
}

// Drops the control's unsaved change and shows the field again; TDBEdit uses this for Esc.
void TFieldDataLink::Reset() {
    FModified = false;
    if (OnDataChange) OnDataChange();
}

bool TFieldDataLink::CanModify() const {
    // All four must hold: an active link, a bound field, a link not set read-only and a field that
    // allows changes.
    return Active() && FField && !ReadOnly() && FField->CanModify();
}

void TFieldDataLink::ActiveChanged() {
    // The field is looked up again before OnActiveChange, so handlers that set read-only see the
    // new state.
    UpdateField();
    if (OnActiveChange) OnActiveChange();
}

void TFieldDataLink::EditingChanged() {
    if (OnEditingChange) OnEditingChange();
}

// A changed layout may add, drop or rename fields, so the field is looked up again by name.
void TFieldDataLink::LayoutChanged() { UpdateField(); }

void TFieldDataLink::DataSetChanged() {
    // A grid reading the dataset moves it and puts it back on the same record.
    if (!TDataSetTableModel::Reading(DataSet())) TDataLink::DataSetChanged();
}

void TFieldDataLink::RecordChanged(TField* Field) {
    // A null field means the whole record changed; a change to another field is ignored, so typing
    // in one control does not reset the others.
    if (Field != nullptr && Field != FField) return;
    FModified = false;
    if (OnDataChange) OnDataChange();
}

void TFieldDataLink::UpdateData() {
    // Writes only a change the user made; the flag is cleared even when no field is bound, so that
    // change is dropped.
    if (!FModified) return;
    if (FField && OnUpdateData) OnUpdateData();
    FModified = false;
}

namespace {

// Makes the item the user activated current, when the box does not show it yet.
void ChooseItem(QComboBox& Box, bool& Showing, int Index) {
    // The reference is the caller's FShowing, raised around setCurrentIndex so the control's own
    // handlers that test it treat the resulting signals as the control's doing.
    if (Box.currentIndex() == Index) return;
    Showing = true;
    Box.setCurrentIndex(Index);
    Showing = false;
}

// No field shows as empty text.
QString FieldText(TField* Field) { return Field ? Q(Field->DisplayText()) : QString(); }

bool IsTextField(const TField* Field) {
    // Field must not be null; fixed, variable and memo text types count as text.
    switch (Field->DataType()) {
        case ftString:
        case ftWideString:
        case ftFixedChar:
        case ftFixedWideChar:
        case ftMemo:
        case ftWideMemo:
            return true;
        default:
            return false;
    }
}

}  // namespace

bool TDBControlBinding::AcceptsChanges() const {
    // Read-only unless the link can modify; an editing dataset accepts at once, and a browsing one
    // only when its source may start an edit itself.
    if (!FLink.CanModify()) return false;
    if (FLink.Editing()) return true;
    const TDataSource* Source = FLink.DataSource();
    return Source && Source->AutoEdit() && Source->State() == TDataSetState::dsBrowse;
}

bool TDBControlBinding::UserChanged() {
    // Changes the control makes while showing its field are not the user's.
    if (FShowing) return false;
    bool Editing = FLink.Editing();
    if (!Editing && FLink.CanModify()) {
        // Entering edit mode does not change the record, but the dataset says it did; showing
        // the field then would throw away the change the control already shows.
        FEnteringEdit = true;
        // When entering edit mode throws, the flag is lowered and the control shows the field
        // again before the error goes on, so it never keeps a change the record did not take.
        try {
            Editing = FLink.Edit();
        } catch (...) {
            FEnteringEdit = false;
            ShowField();
            throw;
        }
        FEnteringEdit = false;
    }
    // A change that cannot be kept, for example on a read-only dataset, is replaced by the field's
    // text and reported as not taken.
    if (!Editing || !FLink.CanModify()) {
        ShowField();
        return false;
    }
    // Marked modified so UpdateData writes it when the record is posted.
    FLink.SetModified();
    return true;
}

// Controls that make a choice in one step (combo boxes, check box, pickers) write it into the
// record at once instead of waiting for the focus to leave.
bool TDBControlBinding::CommitChoice() {
    if (!UserChanged()) return false;
    FLink.UpdateRecord();
    return true;
}

// ---- Edit and memo ---------------------------------------------------------------------------

namespace {

// The most a box takes when its field sets no size.
constexpr int UnlimitedLength = 32767;

// A box that takes no more than its field holds says so when the user fills it, rather than
// dropping the rest of what is typed or pasted without a word.
void SayWhenFull(QLineEdit& Edit) {
    // Nothing to say for an unlimited box (32767 or more) or one with room left; with a limit of
    // 10 and 10 characters shown the tip appears.
    if (Edit.maxLength() >= UnlimitedLength || Edit.text().size() < Edit.maxLength()) return;
    const TTranslationTable& Table = TTranslationTable::ForWindow(QStringLiteral("TDBEdit"));
    // IDS_1 of the TDBEdit table in the active language, filled with the box's limit.
    const QString Text = Table.Messages()
                             .value(QStringLiteral("IDS_1"))
                             .In(TLanguageDispatcher::Instance().ActiveLanguage())
                             .arg(Edit.maxLength());
    QToolTip::showText(Edit.mapToGlobal(QPoint(0, Edit.height())), Text, &Edit);
}

}  // namespace

TDBEdit::TDBEdit(QWidget* Parent) : QLineEdit(Parent) {
    FLink.OnDataChange = [this] { DataChanged(); };
    FLink.OnEditingChange = [this] { UpdateReadOnly(); };
    FLink.OnActiveChange = [this] { UpdateReadOnly(); };
    // Only called with a bound field, since UpdateData checks it; the whole text is stored as it
    // stands.
    FLink.OnUpdateData = [this] { Field()->SetAsString(S(text())); };
    // Every change by the user arrives here, whatever its way in: keys, paste and cut from
    // the keyboard or the context menu, undo, a drop, an input method.
    connect(this, &QLineEdit::textEdited, this, [this] {
        // A change UserChanged refuses has already been replaced by the field's text before the
        // length is checked.
        UserChanged();
        SayWhenFull(*this);
    });
    connect(this, &QLineEdit::editingFinished, this, [this] {
        // Enter or the focus leaving writes a pending change into the record; an unchanged box
        // writes nothing.
        if (FLink.Modified()) FLink.UpdateRecord();
    });
    // Shown once at construction: without a field the box is empty and unlimited.
    ShowField();
}

// Read-only exactly when AcceptsChanges says a change could not be kept.
void TDBEdit::UpdateReadOnly() { setReadOnly(!AcceptsChanges()); }

void TDBEdit::ShowField() {
    // Unchanged text is left alone, so that the cursor and selection stay where they are.
    const QString Text = FieldText(Field());
    // A text field takes no more characters than it can store: typing stops at its size
    // instead of the end being cut off unseen when the record is posted.
    const TField* Bound = Field();
    // Only the four fixed and variable string types with a set size are limited; memos and other
    // types get UnlimitedLength.
    const bool Sized = Bound && Bound->Size() > 0 &&
                       (Bound->DataType() == ftString || Bound->DataType() == ftWideString ||
                        Bound->DataType() == ftFixedChar || Bound->DataType() == ftFixedWideChar);
    // The limit is raised to the shown text's length because setMaxLength cuts longer text: a size
    // of 20 with a stored value of 25 characters gives 25.
    setMaxLength(Sized ? std::max<int>(Bound->Size(), static_cast<int>(Text.size()))
                       : UnlimitedLength);
    // setText emits no textEdited, so showing the field does not count as a user change.
    if (Text != text()) setText(Text);
    UpdateReadOnly();
}

void TDBEdit::keyPressEvent(QKeyEvent* Event) {
    // A character typed into a full box is not taken: the box says why.
    if (!Event->text().isEmpty() && Event->text().front().isPrint() && !hasSelectedText() &&
        !isReadOnly())
        SayWhenFull(*this);
    // Esc with an unsaved change puts the field's text back and selects it all; Esc without one
    // goes to QLineEdit.
    if (Event->key() == Qt::Key_Escape && FLink.Modified()) {
        FLink.Reset();
        selectAll();
        Event->accept();
        return;
    }
    QLineEdit::keyPressEvent(Event);
}

TDBMemo::TDBMemo(QWidget* Parent) : QPlainTextEdit(Parent) {
    FLink.OnDataChange = [this] { DataChanged(); };
    FLink.OnEditingChange = [this] { setReadOnly(!AcceptsChanges()); };
    FLink.OnActiveChange = [this] { setReadOnly(!AcceptsChanges()); };
    FLink.OnUpdateData = [this] { Field()->SetAsString(S(toPlainText())); };
    // textChanged also fires when the memo sets its own text, which UserChanged ignores while
    // FShowing is up.
    connect(this, &QPlainTextEdit::textChanged, this, [this] { UserChanged(); });
    ShowField();
}

void TDBMemo::ShowField() {
    // Raised around setPlainText so the textChanged it causes is not a user change; the whole text
    // is replaced each time.
    FShowing = true;
    setPlainText(FieldText(Field()));
    setReadOnly(!AcceptsChanges());
    FShowing = false;
}
void TDBMemo::focusOutEvent(QFocusEvent* Event) {
    // The memo writes its change when the focus leaves, before the base handler runs.
    if (FLink.Modified()) FLink.UpdateRecord();
    QPlainTextEdit::focusOutEvent(Event);
}

// ---- Combo boxes -----------------------------------------------------------------------------

TDBComboBox::TDBComboBox(QWidget* Parent) : QComboBox(Parent) {
    FLink.OnDataChange = [this] { DataChanged(); };
    FLink.OnUpdateData = [this] {
        const int Index = currentIndex();
        // An editable box whose text matches no current item stores the typed text; otherwise the
        // item's stored value: with item "Yes" storing "Y", choosing it stores "Y" and typing
        // "Maybe" stores "Maybe".
        const QString Value = isEditable() && (Index < 0 || itemText(Index) != currentText())
                                  ? currentText()
                                  : StoredValueOf(Index);
        Field()->SetAsString(S(Value));
    };
    // activated comes from the user only; OnChange runs only when the choice was written.
    connect(this, &QComboBox::activated, this, [this](int Index) {
        ChooseItem(*this, FShowing, Index);
        if (CommitChoice() && OnChange) OnChange();
    });
    // Text typed into an editable box is written when the record is posted.
    connect(this, &QComboBox::editTextChanged, this, [this] {
        // FShowing keeps the box's own setEditText from counting as typing.
        if (isEditable() && !FShowing) UserChanged();
    });
    ShowField();
}

void TDBComboBox::AddItem(const QString& Text, const QString& StoredValue) {
    FShowing = true;
    // A null StoredValue adds no data, so StoredValueOf falls back to the item's text; an empty
    // but non-null one stores the empty text.
    addItem(Text, StoredValue.isNull() ? QVariant() : QVariant(StoredValue));
    FShowing = false;
    // The field is shown again because the new item may be the one it holds.
    ShowField();
}

void TDBComboBox::ClearItems() {
    // Cleared under FShowing so the edit-text change is ignored; the box shows no choice until
    // items and the field are shown again.
    FShowing = true;
    clear();
    FShowing = false;
}

QString TDBComboBox::StoredValueOf(int Index) const {
    // -1 (no choice) gives a null text.
    if (Index < 0) return QString();
    const QVariant Stored = itemData(Index);
    return Stored.isValid() ? Stored.toString() : itemText(Index);
}

void TDBComboBox::ShowField() {
    FShowing = true;
    const QString Value = FieldText(Field());
    int Found = -1;
    // The first item whose stored value equals the field's text is chosen; with none, no item is
    // current and an editable box shows the field's text itself.
    for (int I = 0; I < count() && Found < 0; ++I)
        if (StoredValueOf(I) == Value) Found = I;
    setCurrentIndex(Found);
    if (isEditable() && Found < 0) setEditText(Value);
    // Enabled only while the link is active.
    setEnabled(FLink.Active());
    FShowing = false;
}

// Follows the list's dataset: activity, data and layout changes rebuild the items; record changes
// and scrolling leave them as they are.
class TDBLookupComboBox::TListLink : public TDataLink {
public:
    explicit TListLink(TDBLookupComboBox* Owner) : LOwner(Owner) {}

protected:
    void ActiveChanged() override { LOwner->RefreshList(); }
    void DataSetChanged() override {
        // A grid reading the same dataset moves it and puts it back: the list is unchanged.
        if (!TDataSetTableModel::Reading(DataSet())) LOwner->RefreshList();
    }
    void LayoutChanged() override { LOwner->RefreshList(); }
    void RecordChanged(TField*) override {}
    void DataSetScrolled(int) override {}

private:
    TDBLookupComboBox* LOwner;
};

TDBLookupComboBox::TDBLookupComboBox(QWidget* Parent)
    : QComboBox(Parent), FListLink(std::make_unique<TListLink>(this)) {
    FLink.OnDataChange = [this] { DataChanged(); };
    FLink.OnUpdateData = [this] {
        const int Index = currentIndex();
        // An item within FKeys stores its key; no choice clears the field.
        if (Index >= 0 && Index < static_cast<int>(FKeys.size()))
            Field()->SetAsString(S(FKeys[static_cast<size_t>(Index)]));
        else
            Field()->Clear();
    };
    connect(this, &QComboBox::activated, this, [this](int Index) {
        ChooseItem(*this, FShowing, Index);
        CommitChoice();
    });
}

// The list link is detached from its source here, so the source stops calling RefreshList on a
// combo box being destroyed.
TDBLookupComboBox::~TDBLookupComboBox() { FListLink->SetDataSource(nullptr); }

void TDBLookupComboBox::SetListSource(TDataSource* Source) {
    // Each of the three setters rebuilds the list at once.
    FListLink->SetDataSource(Source);
    RefreshList();
}

void TDBLookupComboBox::SetListField(const std::string& Name) {
    FListField = Name;
    RefreshList();
}

void TDBLookupComboBox::SetKeyField(const std::string& Name) {
    FKeyField = Name;
    RefreshList();
}

void TDBLookupComboBox::RefreshList() {
    // FShowing keeps notifications raised while walking the list from rebuilding it again.
    if (FShowing) return;
    FShowing = true;
    clear();
    FKeys.clear();
    TDataSet* List = FListLink->DataSet();
    // Without a key field the shown field is its own key.
    const std::string KeyName = FKeyField.empty() ? FListField : FKeyField;
    // The list is read only from an active, browsing dataset that has both fields; otherwise the
    // box stays empty.
    if (FListLink->Active() && List && !FListField.empty() &&
        List->State() == TDataSetState::dsBrowse) {
        TField* Shown = List->FindField(FListField);
        TField* Key = List->FindField(KeyName);
        if (Shown && Key) {
            // The walk is bracketed by DisableControls and EnableControls, and the record current
            // before it is restored by bookmark when still valid; items and FKeys share each
            // index.
            List->DisableControls();
            const TBookmark Saved = List->GetBookmark();
            try {
                for (List->First(); !List->Eof(); List->Next()) {
                    addItem(Q(Shown->DisplayText()));
                    FKeys.push_back(Q(Key->AsString()));
                }
                if (!Saved.empty() && List->BookmarkValid(Saved)) List->GotoBookmark(Saved);
            } catch (...) {
                List->EnableControls();
                FShowing = false;
                throw;
            }
            List->EnableControls();
        }
    }
    FShowing = false;
    // The field is shown against the new keys, choosing its item again.
    ShowField();
}

void TDBLookupComboBox::ShowField() {
    if (FShowing) return;
    FShowing = true;
    const QString Value = FieldText(Field());
    // With keys "1" and "2", a field holding "2" chooses index 1; an empty field or unknown key
    // chooses none.
    auto Found = std::find(FKeys.begin(), FKeys.end(), Value);
    setCurrentIndex(
        Found == FKeys.end() || Value.isEmpty() ? -1 : static_cast<int>(Found - FKeys.begin()));
    setEnabled(FLink.Active());
    FShowing = false;
}

void TDBLookupComboBox::hidePopup() {
    QComboBox::hidePopup();
    // OnCloseUp runs whenever the popup closes, with or without a choice.
    if (OnCloseUp) OnCloseUp();
}

// ---- Check box -------------------------------------------------------------------------------

TDBCheckBox::TDBCheckBox(QWidget* Parent) : QCheckBox(Parent) {
    FLink.OnDataChange = [this] { DataChanged(); };
    FLink.OnUpdateData = [this] {
        // A checked box stores ValueChecked and an unchecked one ValueUnchecked.
        Field()->SetAsString(S(isChecked() ? ValueChecked : ValueUnchecked));
    };
    // clicked comes from the user only, not from setChecked; a click that is not taken is undone
    // by ShowField through UserChanged, and OnClick runs only for a written change.
    connect(this, &QCheckBox::clicked, this, [this] {
        if (CommitChoice() && OnClick) OnClick();
    });
    ShowField();
}

void TDBCheckBox::ShowField() {
    FShowing = true;
    // Case-insensitive: ValueChecked "True" and a field holding "TRUE" show checked; no field
    // shows unchecked.
    setChecked(Field() && FieldText(Field()).compare(ValueChecked, Qt::CaseInsensitive) == 0);
    setEnabled(FLink.Active());
    FShowing = false;
}

// ---- Date and time pickers -------------------------------------------------------------------

TDBDatePicker::TDBDatePicker(QWidget* Parent) : TDatePicker(Parent) {
    FLink.OnDataChange = [this] { DataChanged(); };
    FLink.OnEditingChange = [this] { setReadOnly(!AcceptsChanges()); };
    FLink.OnUpdateData = [this] {
        // An empty picker clears the field; a text field gets the date as text, any other a date
        // value.
        if (IsEmpty())
            Field()->Clear();
        else if (IsTextField(Field()))
            Field()->SetAsString(S(DateText(date())));
        else
            Field()->SetAsDateTime(QDateToDateTime(date()));
    };
    // dateChanged also fires for the picker's own setDate, which CommitChoice refuses while
    // FShowing is up; OnDateChange runs only for a written user change.
    connect(this, &QDateEdit::dateChanged, this, [this] {
        if (CommitChoice() && OnDateChange) OnDateChange();
    });
    ShowField();
}

void TDBDatePicker::ShowField() {
    FShowing = true;
    TField* Shown = Field();
    // No field or a null one shows empty; text that TextToDate cannot read also shows empty.
    if (!Shown || Shown->IsNull()) {
        SetEmpty();
    } else if (IsTextField(Shown)) {
        const QDate Day = TextToDate(Q(Shown->AsString()));
        if (Day.isValid())
            setDate(Day);
        else
            SetEmpty();
    } else {
        // SetDate leaves the picker untouched when the day is the same.
        SetDate(Shown->AsDateTime());
    }
    setEnabled(FLink.Active());
    // Enabled with an active link; read-only when a change could not be kept.
    setReadOnly(!AcceptsChanges());
    FShowing = false;
}

TDBTimePicker::TDBTimePicker(QWidget* Parent) : TTimePicker(Parent) {
    FLink.OnDataChange = [this] { DataChanged(); };
    FLink.OnEditingChange = [this] { setReadOnly(!AcceptsChanges()); };
    FLink.OnUpdateData = [this] {
        // Text fields get "HH:mm"; others a fraction of a day.
        if (IsTextField(Field()))
            Field()->SetAsString(S(time().toString(QStringLiteral("HH:mm"))));
        else
            Field()->SetAsDateTime(QTimeToDateTime(time()));
    };
    // Every time change is written at once; changes while showing the field are refused by
    // UserChanged.
    connect(this, &QTimeEdit::timeChanged, this, [this] { CommitChoice(); });
    ShowField();
}

void TDBTimePicker::ShowField() {
    FShowing = true;
    TField* Shown = Field();
    if (!Shown || Shown->IsNull()) {
        // A time edit has no empty value, so no field or a null one shows midnight.
        setTime(QTime(0, 0));
    } else if (IsTextField(Shown)) {
        // Text is read as "H:mm", then "H:mm:ss", after trimming: "7:05" and "07:05:30" both read;
        // anything else shows midnight.
        QTime Time = QTime::fromString(Q(Shown->AsString()).trimmed(), QStringLiteral("H:mm"));
        if (!Time.isValid())
            Time = QTime::fromString(Q(Shown->AsString()).trimmed(), QStringLiteral("H:mm:ss"));
        setTime(Time.isValid() ? Time : QTime(0, 0));
    } else {
        SetTime(Shown->AsDateTime());
    }
    setEnabled(FLink.Active());
    setReadOnly(!AcceptsChanges());
    FShowing = false;
}

// Display only: nothing is ever written back.
TDBText::TDBText(QWidget* Parent) : QLabel(Parent) {
    FLink.OnDataChange = [this] { DataChanged(); };
}

void TDBText::ShowField() { setText(FieldText(Field())); }

// ---- Grid ------------------------------------------------------------------------------------

class TDBGrid::TGridLink : public TDataLink {
public:
    explicit TGridLink(TDBGrid* Owner) : LOwner(Owner) {}

protected:
    // A model reading records moves the dataset and puts it back: nothing changed.
    bool Ours() const { return TDataSetTableModel::Reading(DataSet()); }
    void ActiveChanged() override {
        if (!Ours()) LOwner->Reload();
    }
    void DataSetChanged() override {
        if (Ours()) return;
        // The grid moving the dataset to a row it picked changes no record.
        if (LOwner->FPicking)
            LOwner->FollowDataSet();
        else
            LOwner->Reload();
    }
    void LayoutChanged() override {
        if (!Ours()) LOwner->Reload();
    }
    void DataSetScrolled(int) override {
        // Scrolling changes no rows, only which one is current.
        if (!Ours()) LOwner->FollowDataSet();
    }
    void RecordChanged(TField*) override {
        // One record changed: only its row is refreshed.
        if (!Ours()) LOwner->ShowCurrentRecord();
    }

private:
    TDBGrid* LOwner;
};

TDBGrid::TDBGrid(QWidget* Parent)
    : TStringGrid(Parent),
      FLink(std::make_unique<TGridLink>(this)),
      FModel(new TDataSetTableModel(this)) {
    // One header row and no fixed columns; whole rows are selected and a header click sorts.
    SetFixedCols(0);
    SetFixedRows(1);
    SetRowSelect(true);
    SetSortOnHeaderClick(true);
    // A column is never narrower than its title, in either language.
    SetHeadsFit(true);
    // Shows an empty grid: one column and one blank row below the header.
    Reload();
}

TDBGrid::~TDBGrid() {
    // The editor goes first, then link and model are detached so the dataset no longer notifies a
    // grid being destroyed.
    DropEditor();
    FLink->SetDataSource(nullptr);
    FModel->SetDataSet(nullptr);
}

TDataSource* TDBGrid::DataSource() const { return FLink->DataSource(); }

void TDBGrid::SetDataSource(TDataSource* Source) {
    FLink->SetDataSource(Source);
    Reload();
}

bool TDBGrid::SetTranslatedText(const QString& Property, const QString& Text) {
    if (!TStringGrid::SetTranslatedText(Property, Text)) return false;
    // A header cell named "Cells[2,0]" also renames FColumns[2], so a later Reload keeps the
    // translated title; other properties only go to the base grid.
    static const QRegularExpression HeaderCell(QStringLiteral("^Cells\\[(\\d+),0\\]$"));
    const QRegularExpressionMatch Match = HeaderCell.match(Property);
    if (Match.hasMatch()) {
        const size_t Col = Match.captured(1).toUInt();
        if (Col < FColumns.size()) FColumns[Col].Title = Text;
    }
    return true;
}

void TDBGrid::SetColumns(std::vector<TDBGridColumn> Columns) {
    FColumns = std::move(Columns);
    std::vector<TDataSetTableModel::TColumn> ModelColumns;
    for (const TDBGridColumn& Column : FColumns)
        ModelColumns.push_back({Column.FieldName, Column.Title, Column.CheckBox, Column.Decimals});
    FModel->SetColumns(std::move(ModelColumns));
    Reload();
}

void TDBGrid::Reload() {
    // Growing or clearing the grid can notify again; FLoading makes such nested reloads return.
    if (FLoading) return;
    // The rows under an open editor are being replaced by someone else's change.
    if (EditorMode() && !CommittingEdit()) DropEditor();
    TDataSet* Data = FLink->Active() ? FLink->DataSet() : nullptr;
    if (Data && Data->State() != TDataSetState::dsBrowse) {
        // Reading records would post the pending edit; show the current one only.
        ShowCurrentRecord();
        return;
    }
    FLoading = true;
    // Reading again drops the insert row; ShowInsertRow sets it back.
    FInsertRow = -1;
    // A new dataset is given to the model; the same one is only reset.
    if (FModel->DataSet() != Data)
        FModel->SetDataSet(Data);
    else
        FModel->Reset();
    const int Cols = std::max<int>(1, static_cast<int>(FColumns.size()));
    // A new column count clears every cell; the same count clears only the rows shown so far.
    if (Cols != ColCount()) {
        SetColCount(Cols);
        ClearAll();
        FShown.clear();
        FShownRows.clear();
    } else {
        ForgetShownRows();
    }
    for (size_t I = 0; I < FColumns.size(); ++I) {
        const int Col = static_cast<int>(I);
        SetCell(Col, 0, FColumns[I].Title);
        SetColWidth(Col, FColumns[I].Width);
        SetColumnReadOnly(Col, FColumns[I].ReadOnly);
        if (FColumns[I].Visible)
            UnHideColumn(Col);
        else
            HideColumn(Col);
    }
    // At least one data row: an empty table gives one blank row, a RowCount of 2 with the header.
    SetRowCount(FixedRows() + std::max(1, FModel->rowCount()));
    FShown.assign(static_cast<size_t>(RowCount()), false);
    FShownRows.clear();
    // The rows keep the order the user last sorted them in (not one the program only shows).
    if (RowsSortedByGrid() && SortColumn() >= 0 && SortColumn() < ColCount())
        FModel->Sort(SortColumn(), SortAscending(), SortKind(SortColumn()));
    // Lowered before filling and following, since both return while it is up.
    FLoading = false;
    LoadRowsInView();
    FollowDataSet();
}

// From the top row through one past the visible rows; LoadRows keeps the range inside the grid.
void TDBGrid::LoadRowsInView() { LoadRows(TopRow(), TopRow() + VisibleRowCount()); }

void TDBGrid::LoadRows(int FirstRow, int LastRow) {
    if (FLoading) return;
    const int Fixed = FixedRows();
    // Header rows are never loaded; INT_MAX as LastRow means every row.
    FirstRow = std::max(FirstRow, Fixed);
    if (LastRow < FirstRow) return;
    const bool Everything = LastRow == INT_MAX;
    int Wanted = Everything ? INT_MAX : LastRow - Fixed;
    // Near the end of what a dataset read only forward has given: read on by a page, so
    // that paging and scrolling can go on (the rows' count is not known before the end).
    const int Page = std::max(1, viewport()->height() / std::max(1, DefaultRowHeight()));
    if (!Everything && LastRow + Page >= RowCount() - 1 && FModel->canFetchMore()) Wanted += Page;
    // Model rows from FirstRow - Fixed up to Wanted.
    FModel->FetchRows(FirstRow - Fixed, Wanted);
    // When the model now holds more rows than the grid, the grid grows and FShown with it.
    if (Fixed + FModel->rowCount() > RowCount()) {
        FLoading = true;  // growing the grid must not load again
        SetRowCount(Fixed + FModel->rowCount());
        FLoading = false;
        FShown.resize(static_cast<size_t>(RowCount()), false);
    }
    // Rows are filled only once each, and only when the model has their record.
    for (int Row = FirstRow; Row <= std::min(LastRow, RowCount() - 1); ++Row)
        if (!FShown[static_cast<size_t>(Row)] && FModel->RowLoaded(Row - Fixed)) {
            FillRow(Row);
            MarkShown(Row);
        }
}

void TDBGrid::FillRow(int Row) {
    const int ModelRow = Row - FixedRows();
    for (size_t I = 0; I < FColumns.size(); ++I) {
        const int Col = static_cast<int>(I);
        // Check-box columns show no text, only the box's state.
        if (FColumns[I].CheckBox) {
            SetCell(Col, Row, QString());
            SetCheckBox(Col, Row, FModel->Checked(ModelRow, Col));
        } else {
            SetCell(Col, Row, FModel->Text(ModelRow, Col));
        }
    }
}

void TDBGrid::MarkShown(int Row) {
    // Repeated calls keep one entry per row in FShownRows.
    if (FShown[static_cast<size_t>(Row)]) return;
    FShown[static_cast<size_t>(Row)] = true;
    FShownRows.push_back(Row);
}

void TDBGrid::ForgetShownRows() {
    // Only the rows shown so far hold anything: a large table stays cheap to clear.
    const int End = std::min<int>(RowCount(), static_cast<int>(FShown.size()));
    for (int Row : FShownRows)
        if (Row >= FixedRows() && Row < End && FShown[static_cast<size_t>(Row)]) {
            ClearTexts(TGridRect{0, Row, ColCount() - 1, Row});
            // Every check box in the row goes, along with its texts.
            for (int Col = 0; Col < ColCount(); ++Col) RemoveCheckBox(Col, Row);
        }
    FShownRows.clear();
    FShown.assign(static_cast<size_t>(RowCount()), false);
}

int TDBGrid::RowOfCurrentRecord() const {
    // -1 when the current record is not among the rows read.
    const int Row = FModel->RowOfCurrentRecord();
    return Row < 0 ? -1 : FixedRows() + Row;
}

void TDBGrid::FollowDataSet() {
    if (FLoading) return;
    int Row = RowOfCurrentRecord();
    // A dataset read only forward is read on until its current record shows up.
    while (Row < 0 && FModel->canFetchMore()) {
        const int Before = FModel->rowCount();
        FModel->fetchMore();
        if (FModel->rowCount() == Before) break;
        Row = RowOfCurrentRecord();
    }
    if (Row < 0) {
        // No record to stand on (an empty table): the blank row, never the header, is current.
        if (this->Row() < FixedRows()) SetCurrentCell(std::max(Col(), FixedCols()), FixedRows());
        return;
    }
    // The grid is grown and the row filled only when the model holds rows beyond it.
    if (FixedRows() + FModel->rowCount() > RowCount()) LoadRows(Row, Row);
    // The column stays where it was but is never a fixed one.
    SetCurrentCell(std::max(Col(), FixedCols()), Row);
    ScrollInView(Col(), Row);
}

void TDBGrid::ShowCurrentRecord() {
    if (FLoading) return;
    TDataSet* Data = FLink->Active() ? FLink->DataSet() : nullptr;
    if (!Data) return;
    // A record being inserted is shown in its own row after the rest.
    if (Data->State() == TDataSetState::dsInsert) {
        ShowInsertRow();
        return;
    }
    // The model reads the current record again; its row is refilled only when loaded and inside
    // the grid.
    const int Row = FModel->RefreshCurrentRecord();
    if (Row >= 0 && FModel->RowLoaded(Row) && FixedRows() + Row < RowCount())
        FillRow(FixedRows() + Row);
}

void TDBGrid::SortRows(int Col, bool Ascending, TGridSortKind Kind) {
    // The model's order changes, so every shown row is cleared and only those in view filled
    // again.
    FModel->Sort(Col, Ascending, Kind);
    ForgetShownRows();
    LoadRowsInView();
}

void TDBGrid::CellClicked(int Col, int Row) {
    (void)Col;
    TDataSet* Data = FLink->Active() ? FLink->DataSet() : nullptr;
    // The header, the blank row of an empty table and rows not read have no bookmark and do
    // nothing.
    const TBookmark Bookmark = FModel->BookmarkOfRow(Row - FixedRows());
    if (Bookmark.empty() || !Data) return;
    GotoPickedRow(*Data, Bookmark);
}

// The grid itself moves the dataset, so the move does not make it read its screenful again.
void TDBGrid::GotoPickedRow(TDataSet& Data, const TBookmark& Bookmark) {
    FPicking = true;
    try {
        Data.GotoBookmark(Bookmark);
    } catch (...) {
        FPicking = false;
        throw;
    }
    FPicking = false;
}

void TDBGrid::CheckBoxToggled(int Col, int Row, bool Checked) {
    TDataSet* Data = FLink->Active() ? FLink->DataSet() : nullptr;
    const TDBGridColumn* Column = Col >= 0 && Col < static_cast<int>(FColumns.size())
                                      ? &FColumns[static_cast<size_t>(Col)]
                                      : nullptr;
    TField* Field = Data && Column ? Data->FindField(Column->FieldName) : nullptr;
    // With no field, an unread row, a read-only link or an unchangeable field, the toggle is
    // undone.
    if (!Field || !FModel->RowLoaded(Row - FixedRows()) || FLink->ReadOnly() ||
        !Field->CanModify()) {
        SetCheckBox(Col, Row, !Checked);  // nothing to write: the box stays as it was
        return;
    }
    // The toggle is written as "True" or "False" and posted at once, before the base grid hears of
    // it.
    Data->Edit();
    Field->SetAsString(Checked ? "True" : "False");
    Data->Post();
    TStringGrid::CheckBoxToggled(Col, Row, Checked);
}

void TDBGrid::HeaderCheckBoxToggled(int Col, int Row, bool Checked) {
    // Header check boxes are always put back, so they never change.
    SetCheckBox(Col, Row, !Checked);
}

// ---- Grid: editing ---------------------------------------------------------------------------

namespace {

bool IsNumberField(const TField* Field) {
    // Field must not be null; integer and floating types count as numbers.
    switch (Field->DataType()) {
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftLargeint:
        case ftAutoInc:
        case ftFloat:
        case ftCurrency:
            return true;
        default:
            return false;
    }
}

// Writes what the user stored in a cell into its field: a text field takes it as it is; a
// number is read with the program's decimal comma and a date as "dd/MM/yyyy", whatever the
// process-wide formats; anything else, and a text that does not read, goes through the
// field's own conversion, which raises the dataset layer's error.
void WriteCellText(TField* Field, const QString& Text) {
    // Text fields keep the text as typed, blanks included.
    if (IsTextField(Field)) {
        Field->SetAsString(S(Text));
        return;
    }
    // A blank cell makes any other field null.
    if (Text.trimmed().isEmpty()) {
        Field->Clear();
        return;
    }
    if (IsNumberField(Field)) {
        long double Value;
        int64_t Whole;
        const bool Floating = Field->DataType() == ftFloat || Field->DataType() == ftCurrency;
        // Float and currency fields read a decimal number, the other number types a whole number:
        // "12,5" in a currency field stores 12.5, while in an integer field it does not read and
        // falls through.
        if (Floating && TryStrToFloat(S(Text), Value, ProgramFormatSettings())) {
            Field->SetAsFloat(static_cast<double>(Value));
            return;
        }
        if (!Floating && TryStrToInt64(S(Text), Whole)) {
            Field->SetAsLargeInt(Whole);
            return;
        }
    } else if (Field->DataType() == ftDate || Field->DataType() == ftDateTime) {
        // Dates read as "dd/MM/yyyy"; a text that does not read falls through.
        const QDate Day = TextToDate(Text);
        if (Day.isValid()) {
            Field->SetAsDateTime(QDateToDateTime(Day));
            return;
        }
    }
    Field->SetAsString(S(Text));
}

}  // namespace

// Null while the link is inactive.
TDataSet* TDBGrid::ActiveDataSet() const { return FLink->Active() ? FLink->DataSet() : nullptr; }

TField* TDBGrid::ColumnField(int Col) const {
    TDataSet* Data = ActiveDataSet();
    // Null for a column outside FColumns, one with no field name, or a name the dataset cannot
    // find.
    if (!Data || Col < 0 || Col >= static_cast<int>(FColumns.size())) return nullptr;
    const std::string& Name = FColumns[static_cast<size_t>(Col)].FieldName;
    return Name.empty() ? nullptr : Data->FindField(Name);
}

int TDBGrid::PendingRow() const {
    // The row of the record being inserted or edited, or -1 while browsing.
    TDataSet* Data = ActiveDataSet();
    if (!Data) return -1;
    if (Data->State() == TDataSetState::dsInsert) return FInsertRow;
    if (Data->State() == TDataSetState::dsEdit) return RowOfCurrentRecord();
    return -1;
}

bool TDBGrid::CanEditCell(int Col, int Row) const {
    if (!TStringGrid::CanEditCell(Col, Row)) return false;
    TDataSet* Data = ActiveDataSet();
    TField* Field = ColumnField(Col);
    const TDataSource* Source = FLink->DataSource();
    // Check-box columns are toggled, never edited as text.
    if (!Data || !Field || FLink->ReadOnly() || !Field->CanModify() ||
        FColumns[static_cast<size_t>(Col)].CheckBox)
        return false;
    // The row of a record being inserted can always be edited.
    if (Data->State() == TDataSetState::dsInsert && Row == FInsertRow) return true;
    // Other rows need an editing dataset or a source that may start an edit.
    if (!FLink->Editing() && !(Source && Source->AutoEdit())) return false;
    if (FModel->RowLoaded(Row - FixedRows())) return true;
    // The one blank row of an empty table stands for its first record.
    return FModel->rowCount() == 0 && Row == FixedRows() && AllowNewRows();
}

TGridEditorKind TDBGrid::CellEditorKind(int Col, int Row) const {
    (void)Row;
    if (Col < 0 || Col >= static_cast<int>(FColumns.size())) return TGridEditorKind::Text;
    const TDBGridColumn& Column = FColumns[static_cast<size_t>(Col)];
    if (Column.Editor) return *Column.Editor;
    if (Column.Decimals >= 0) return TGridEditorKind::Number;
    const TField* Field = ColumnField(Col);
    if (!Field) return TGridEditorKind::Text;
    if (IsNumberField(Field)) return TGridEditorKind::Number;
    if (Field->DataType() == ftDate || Field->DataType() == ftDateTime)
        return TGridEditorKind::Date;
    return TGridEditorKind::Text;
}

bool TDBGrid::MoveToRowForEditing(int Row) {
    // Data is used without a check, so callers must have one.
    TDataSet* Data = ActiveDataSet();
    const TDataSetState State = Data->State();
    // Already waiting on this row: nothing to move.
    if ((State == TDataSetState::dsEdit || State == TDataSetState::dsInsert) && PendingRow() == Row)
        return true;
    // Taken before another waiting record is posted, which reads the rows again.
    const TBookmark Bookmark = FModel->BookmarkOfRow(Row - FixedRows());
    const bool EmptyTable = FModel->rowCount() == 0;
    // A record waiting on another row is posted, or dropped when unchanged, before moving.
    if (State != TDataSetState::dsBrowse) Data->CheckBrowseMode();
    // A row with no bookmark is only usable as the blank row of an empty table, which appends a
    // record.
    if (Bookmark.empty()) {
        if (!EmptyTable) return false;
        Data->Append();
    } else {
        // The dataset is moved only when not already on that record.
        if (Data->GetBookmark() != Bookmark) GotoPickedRow(*Data, Bookmark);
        Data->Edit();
    }
    // True only when the dataset ended up editing or inserting.
    return Data->State() == TDataSetState::dsEdit || Data->State() == TDataSetState::dsInsert;
}

bool TDBGrid::PostPending() {
    TDataSet* Data = ActiveDataSet();
    // Nothing pending counts as posted.
    if (!Data ||
        (Data->State() != TDataSetState::dsEdit && Data->State() != TDataSetState::dsInsert))
        return true;
    try {
        Data->Post();
    } catch (const std::exception& Error) {
        HandleApplicationException(Error);
        return false;
    }
    return true;
}

bool TDBGrid::StoreCell(int Col, int Row, const QString& Text, bool WithinRow) {
    TDataSet* Data = ActiveDataSet();
    TField* Field = ColumnField(Col);
    if (!Data || !Field) return false;
    // Moving or writing errors are reported and the cell is not taken.
    try {
        if (!MoveToRowForEditing(Row)) return false;
        WriteCellText(Field, Text);
    } catch (const std::exception& Error) {
        HandleApplicationException(Error);
        return false;
    }
    // A new record waits while the user fills its row; any other change is posted at once.
    if (!(WithinRow && Data->State() == TDataSetState::dsInsert)) PostPending();
    return true;
}

bool TDBGrid::EditCancelled(int Col, int Row, bool EditorWasOpen) {
    (void)Col;
    TDataSet* Data = ActiveDataSet();
    // Only the row holding the pending record is cancelled.
    if (!Data || Row < 0 || PendingRow() != Row) return false;
    // Esc in an editor drops only its text while the record holds other changes; the next
    // Esc (or the first, on a record holding none) drops the record's changes too.
    if (EditorWasOpen && Data->Modified()) return true;
    try {
        Data->Cancel();
    } catch (const std::exception& Error) {
        // Cancel errors are reported, and the Esc still counts as handled.
        HandleApplicationException(Error);
    }
    return true;
}

bool TDBGrid::LeaveRow(int Row) {
    TDataSet* Data = ActiveDataSet();
    // Rows that hold no pending record can always be left.
    if (!Data || Row < 0 || PendingRow() != Row) return true;
    try {
        Data->CheckBrowseMode();  // posts a changed record, drops an unchanged one
    } catch (const std::exception& Error) {
        HandleApplicationException(Error);
        // A record that cannot be posted is reported and false returned, so the caller can keep
        // the user on the row.
        return false;
    }
    return true;
}

bool TDBGrid::AppendRow() {
    TDataSet* Data = ActiveDataSet();
    const TDataSource* Source = FLink->DataSource();
    // A new row needs a writable, active dataset whose source may start edits.
    if (!Data || FLink->ReadOnly() || !Data->CanModify() || !Source || !Source->AutoEdit())
        return false;
    try {
        Data->Append();
    } catch (const std::exception& Error) {
        HandleApplicationException(Error);
        return false;
    }
    // True only when the dataset really is inserting.
    return Data->State() == TDataSetState::dsInsert;
}

bool TDBGrid::IsUntouchedNewRow(int Row) const {
    // The insert row with nothing typed yet.
    TDataSet* Data = ActiveDataSet();
    return Data && Data->State() == TDataSetState::dsInsert && Row == FInsertRow &&
           !Data->Modified();
}

void TDBGrid::ShowInsertRow() {
    // The row after the last record: one header row and 5 records give row 6, and the grid grows
    // to 7 rows with FLoading up.
    const int Row = FixedRows() + FModel->rowCount();
    if (RowCount() < Row + 1) {
        FLoading = true;
        SetRowCount(Row + 1);
        FLoading = false;
    }
    FShown.resize(static_cast<size_t>(RowCount()), false);
    MarkShown(Row);  // to be blanked when the rows are read again
    FInsertRow = Row;
    // The inserted record's current values, such as its defaults, fill the row.
    const QStringList Texts = FModel->TextsOfCurrentRecord();
    for (size_t I = 0; I < FColumns.size(); ++I) {
        const int Col = static_cast<int>(I);
        if (FColumns[I].CheckBox) {
            SetCell(Col, Row, QString());
            // A check-box column is ticked when its text is "True", in any case.
            SetCheckBox(Col, Row,
                        Texts.value(Col).compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0);
        } else {
            SetCell(Col, Row, Texts.value(Col));
        }
    }
    // The selection moves only when it is not already on the insert row.
    if (this->Row() != Row) {
        SetCurrentCell(std::max(Col(), FixedCols()), Row);
        ScrollInView(Col(), Row);
    }
}
