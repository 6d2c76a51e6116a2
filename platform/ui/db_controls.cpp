// Data-aware controls.

#include "platform/ui/db_controls.h"

#include <QCalendarWidget>
#include <QKeyEvent>
#include <algorithm>

#include "platform/ui/formats.h"

// ---- Field link ------------------------------------------------------------------------------

void TFieldDataLink::SetFieldName(const std::string& Value) {
    if (FFieldName == Value) return;
    FFieldName = Value;
    UpdateField();
}

void TFieldDataLink::UpdateField() {
    FField =
        Active() && DataSet() && !FFieldName.empty() ? DataSet()->FindField(FFieldName) : nullptr;
    FModified = false;
    if (OnDataChange) OnDataChange();
}

void TFieldDataLink::Reset() {
    FModified = false;
    if (OnDataChange) OnDataChange();
}

bool TFieldDataLink::CanModify() const {
    return Active() && FField && !ReadOnly() && FField->CanModify();
}

void TFieldDataLink::ActiveChanged() {
    UpdateField();
    if (OnActiveChange) OnActiveChange();
}

void TFieldDataLink::EditingChanged() {
    if (OnEditingChange) OnEditingChange();
}

void TFieldDataLink::LayoutChanged() { UpdateField(); }

void TFieldDataLink::RecordChanged(TField* Field) {
    if (Field != nullptr && Field != FField) return;
    FModified = false;
    if (OnDataChange) OnDataChange();
}

void TFieldDataLink::UpdateData() {
    if (!FModified) return;
    if (FField && OnUpdateData) OnUpdateData();
    FModified = false;
}

namespace {

// Makes the item the user activated current, when the box does not show it yet.
void ChooseItem(QComboBox& Box, bool& Showing, int Index) {
    if (Box.currentIndex() == Index) return;
    Showing = true;
    Box.setCurrentIndex(Index);
    Showing = false;
}

QString FieldText(TField* Field) { return Field ? Q(Field->DisplayText()) : QString(); }

bool IsTextField(const TField* Field) {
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
    if (!FLink.CanModify()) return false;
    if (FLink.Editing()) return true;
    const TDataSource* Source = FLink.DataSource();
    return Source && Source->AutoEdit() && Source->State() == TDataSetState::dsBrowse;
}

bool TDBControlBinding::UserChanged() {
    if (FShowing) return false;
    bool Editing = FLink.Editing();
    if (!Editing && FLink.CanModify()) {
        // Entering edit mode does not change the record, but the dataset says it did; showing
        // the field then would throw away the change the control already shows.
        FEnteringEdit = true;
        try {
            Editing = FLink.Edit();
        } catch (...) {
            FEnteringEdit = false;
            ShowField();
            throw;
        }
        FEnteringEdit = false;
    }
    if (!Editing || !FLink.CanModify()) {
        ShowField();
        return false;
    }
    FLink.SetModified();
    return true;
}

bool TDBControlBinding::CommitChoice() {
    if (!UserChanged()) return false;
    FLink.UpdateRecord();
    return true;
}

// ---- Edit and memo ---------------------------------------------------------------------------

TDBEdit::TDBEdit(QWidget* Parent) : QLineEdit(Parent) {
    FLink.OnDataChange = [this] { DataChanged(); };
    FLink.OnEditingChange = [this] { UpdateReadOnly(); };
    FLink.OnActiveChange = [this] { UpdateReadOnly(); };
    FLink.OnUpdateData = [this] { Field()->SetAsString(S(text())); };
    // Every change by the user arrives here, whatever its way in: keys, paste and cut from
    // the keyboard or the context menu, undo, a drop, an input method.
    connect(this, &QLineEdit::textEdited, this, [this] { UserChanged(); });
    connect(this, &QLineEdit::editingFinished, this, [this] {
        if (FLink.Modified()) FLink.UpdateRecord();
    });
    ShowField();
}

void TDBEdit::UpdateReadOnly() { setReadOnly(!AcceptsChanges()); }

void TDBEdit::ShowField() {
    // Unchanged text is left alone, so that the cursor and selection stay where they are.
    const QString Text = FieldText(Field());
    if (Text != text()) setText(Text);
    UpdateReadOnly();
}

void TDBEdit::keyPressEvent(QKeyEvent* Event) {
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
    connect(this, &QPlainTextEdit::textChanged, this, [this] { UserChanged(); });
    ShowField();
}

void TDBMemo::ShowField() {
    FShowing = true;
    setPlainText(FieldText(Field()));
    setReadOnly(!AcceptsChanges());
    FShowing = false;
}
void TDBMemo::focusOutEvent(QFocusEvent* Event) {
    if (FLink.Modified()) FLink.UpdateRecord();
    QPlainTextEdit::focusOutEvent(Event);
}

// ---- Combo boxes -----------------------------------------------------------------------------

TDBComboBox::TDBComboBox(QWidget* Parent) : QComboBox(Parent) {
    FLink.OnDataChange = [this] { DataChanged(); };
    FLink.OnUpdateData = [this] {
        const int Index = currentIndex();
        const QString Value = isEditable() && (Index < 0 || itemText(Index) != currentText())
                                  ? currentText()
                                  : StoredValueOf(Index);
        Field()->SetAsString(S(Value));
    };
    connect(this, &QComboBox::activated, this, [this](int Index) {
        ChooseItem(*this, FShowing, Index);
        if (CommitChoice() && OnChange) OnChange();
    });
    // Text typed into an editable box is written when the record is posted.
    connect(this, &QComboBox::editTextChanged, this, [this] {
        if (isEditable() && !FShowing) UserChanged();
    });
    ShowField();
}

void TDBComboBox::AddItem(const QString& Text, const QString& StoredValue) {
    FShowing = true;
    addItem(Text, StoredValue.isNull() ? QVariant() : QVariant(StoredValue));
    FShowing = false;
    ShowField();
}

void TDBComboBox::ClearItems() {
    FShowing = true;
    clear();
    FShowing = false;
}

QString TDBComboBox::StoredValueOf(int Index) const {
    if (Index < 0) return QString();
    const QVariant Stored = itemData(Index);
    return Stored.isValid() ? Stored.toString() : itemText(Index);
}

void TDBComboBox::ShowField() {
    FShowing = true;
    const QString Value = FieldText(Field());
    int Found = -1;
    for (int I = 0; I < count() && Found < 0; ++I)
        if (StoredValueOf(I) == Value) Found = I;
    setCurrentIndex(Found);
    if (isEditable() && Found < 0) setEditText(Value);
    setEnabled(FLink.Active());
    FShowing = false;
}

class TDBLookupComboBox::TListLink : public TDataLink {
public:
    explicit TListLink(TDBLookupComboBox* Owner) : LOwner(Owner) {}

protected:
    void ActiveChanged() override { LOwner->RefreshList(); }
    void DataSetChanged() override { LOwner->RefreshList(); }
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

TDBLookupComboBox::~TDBLookupComboBox() { FListLink->SetDataSource(nullptr); }

void TDBLookupComboBox::SetListSource(TDataSource* Source) {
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
    if (FShowing) return;
    FShowing = true;
    clear();
    FKeys.clear();
    TDataSet* List = FListLink->DataSet();
    const std::string KeyName = FKeyField.empty() ? FListField : FKeyField;
    if (FListLink->Active() && List && !FListField.empty() &&
        List->State() == TDataSetState::dsBrowse) {
        TField* Shown = List->FindField(FListField);
        TField* Key = List->FindField(KeyName);
        if (Shown && Key) {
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
    ShowField();
}

void TDBLookupComboBox::ShowField() {
    if (FShowing) return;
    FShowing = true;
    const QString Value = FieldText(Field());
    auto Found = std::find(FKeys.begin(), FKeys.end(), Value);
    setCurrentIndex(
        Found == FKeys.end() || Value.isEmpty() ? -1 : static_cast<int>(Found - FKeys.begin()));
    setEnabled(FLink.Active());
    FShowing = false;
}

void TDBLookupComboBox::hidePopup() {
    QComboBox::hidePopup();
    if (OnCloseUp) OnCloseUp();
}

// ---- Check box -------------------------------------------------------------------------------

TDBCheckBox::TDBCheckBox(QWidget* Parent) : QCheckBox(Parent) {
    FLink.OnDataChange = [this] { DataChanged(); };
    FLink.OnUpdateData = [this] {
        Field()->SetAsString(S(isChecked() ? ValueChecked : ValueUnchecked));
    };
    connect(this, &QCheckBox::clicked, this, [this] {
        if (CommitChoice() && OnClick) OnClick();
    });
    ShowField();
}

void TDBCheckBox::ShowField() {
    FShowing = true;
    setChecked(Field() && FieldText(Field()).compare(ValueChecked, Qt::CaseInsensitive) == 0);
    setEnabled(FLink.Active());
    FShowing = false;
}

// ---- Date and time pickers -------------------------------------------------------------------

TDBDatePicker::TDBDatePicker(QWidget* Parent) : TDatePicker(Parent) {
    FLink.OnDataChange = [this] { DataChanged(); };
    FLink.OnEditingChange = [this] { setReadOnly(!AcceptsChanges()); };
    FLink.OnUpdateData = [this] {
        if (IsEmpty())
            Field()->Clear();
        else if (IsTextField(Field()))
            Field()->SetAsString(S(DateText(date())));
        else
            Field()->SetAsDateTime(QDateToDateTime(date()));
    };
    connect(this, &QDateEdit::dateChanged, this, [this] {
        if (CommitChoice() && OnDateChange) OnDateChange();
    });
    ShowField();
}

void TDBDatePicker::ShowField() {
    FShowing = true;
    TField* Shown = Field();
    if (!Shown || Shown->IsNull()) {
        SetEmpty();
    } else if (IsTextField(Shown)) {
        const QDate Day = TextToDate(Q(Shown->AsString()));
        if (Day.isValid())
            setDate(Day);
        else
            SetEmpty();
    } else {
        SetDate(Shown->AsDateTime());
    }
    setEnabled(FLink.Active());
    setReadOnly(!AcceptsChanges());
    FShowing = false;
}

TDBTimePicker::TDBTimePicker(QWidget* Parent) : TTimePicker(Parent) {
    FLink.OnDataChange = [this] { DataChanged(); };
    FLink.OnEditingChange = [this] { setReadOnly(!AcceptsChanges()); };
    FLink.OnUpdateData = [this] {
        if (IsTextField(Field()))
            Field()->SetAsString(S(time().toString(QStringLiteral("HH:mm"))));
        else
            Field()->SetAsDateTime(QTimeToDateTime(time()));
    };
    connect(this, &QTimeEdit::timeChanged, this, [this] { CommitChoice(); });
    ShowField();
}

void TDBTimePicker::ShowField() {
    FShowing = true;
    TField* Shown = Field();
    if (!Shown || Shown->IsNull()) {
        setTime(QTime(0, 0));
    } else if (IsTextField(Shown)) {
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

TDBText::TDBText(QWidget* Parent) : QLabel(Parent) {
    FLink.OnDataChange = [this] { DataChanged(); };
}

void TDBText::ShowField() { setText(FieldText(Field())); }

// ---- Grid ------------------------------------------------------------------------------------

class TDBGrid::TGridLink : public TDataLink {
public:
    explicit TGridLink(TDBGrid* Owner) : LOwner(Owner) {}

protected:
    void ActiveChanged() override { LOwner->Reload(); }
    void DataSetChanged() override { LOwner->Reload(); }
    void LayoutChanged() override { LOwner->Reload(); }
    void DataSetScrolled(int) override { LOwner->FollowDataSet(); }
    void RecordChanged(TField*) override { LOwner->ShowCurrentRecord(); }

private:
    TDBGrid* LOwner;
};

TDBGrid::TDBGrid(QWidget* Parent) : TStringGrid(Parent), FLink(std::make_unique<TGridLink>(this)) {
    SetFixedCols(0);
    SetFixedRows(1);
    SetRowSelect(true);
    SetSortOnHeaderClick(true);
    Reload();
}

TDBGrid::~TDBGrid() { FLink->SetDataSource(nullptr); }

TDataSource* TDBGrid::DataSource() const { return FLink->DataSource(); }

void TDBGrid::SetDataSource(TDataSource* Source) {
    FLink->SetDataSource(Source);
    Reload();
}

void TDBGrid::SetColumns(std::vector<TDBGridColumn> Columns) {
    FColumns = std::move(Columns);
    Reload();
}

QString TDBGrid::CellText(TField* Field, const TDBGridColumn& Column) const {
    if (!Field || Field->IsNull()) return QString();
    if (Column.Decimals >= 0) {
        switch (Field->DataType()) {
            case ftFloat:
            case ftCurrency:
            case ftInteger:
            case ftSmallint:
            case ftLargeint:
                return NumberText(Field->AsFloat(), Column.Decimals);
            default: {
                long double Value;
                if (TryStrToFloat(Field->AsString(), Value, ProgramFormatSettings()))
                    return NumberText(Value, Column.Decimals);
            }
        }
    }
    return Q(Field->DisplayText());
}

void TDBGrid::FillRow(int Row) {
    TDataSet* Data = FLink->DataSet();
    for (size_t I = 0; I < FColumns.size(); ++I) {
        const TDBGridColumn& Column = FColumns[I];
        const int Col = static_cast<int>(I);
        TField* Field = Column.FieldName.empty() ? nullptr : Data->FindField(Column.FieldName);
        if (Column.CheckBox) {
            SetCell(Col, Row, QString());
            SetCheckBox(Col, Row,
                        Field && Q(Field->AsString()).compare("True", Qt::CaseInsensitive) == 0);
        } else {
            SetCell(Col, Row, CellText(Field, Column));
        }
    }
}

void TDBGrid::Reload() {
    if (FLoading) return;
    TDataSet* Data = FLink->Active() ? FLink->DataSet() : nullptr;
    if (Data && Data->State() != TDataSetState::dsBrowse) {
        // Reading every record would post the pending edit; show the current one only.
        ShowCurrentRecord();
        return;
    }
    FLoading = true;
    FBookmarks.clear();
    FIndexCol = static_cast<int>(FColumns.size());
    SetColCount(FIndexCol + 1);
    ClearAll();
    for (size_t I = 0; I < FColumns.size(); ++I) {
        const int Col = static_cast<int>(I);
        SetCell(Col, 0, FColumns[I].Title);
        SetColWidth(Col, FColumns[I].Width);
        if (FColumns[I].Visible)
            UnHideColumn(Col);
        else
            HideColumn(Col);
    }
    HideColumn(FIndexCol);
    if (Data) {
        Data->DisableControls();
        const TBookmark Saved = Data->GetBookmark();
        try {
            int Row = 1;
            SetRowCount(std::max(2, Data->RecordCount() + 1));
            for (Data->First(); !Data->Eof(); Data->Next(), ++Row) {
                if (Row >= RowCount()) SetRowCount(Row + 1);
                FillRow(Row);
                SetCell(FIndexCol, Row, QString::number(FBookmarks.size()));
                FBookmarks.push_back(Data->GetBookmark());
            }
            SetRowCount(std::max(2, Row));
            if (!Saved.empty() && Data->BookmarkValid(Saved)) Data->GotoBookmark(Saved);
        } catch (...) {
            Data->EnableControls();
            FLoading = false;
            throw;
        }
        Data->EnableControls();
    } else {
        SetRowCount(2);
    }
    // The rows keep the order the user last sorted them in.
    if (SortColumn() >= 0 && SortColumn() < ColCount())
        SortByColumn(SortColumn(), SortAscending(), SortKind(SortColumn()));
    FLoading = false;
    FollowDataSet();
}

int TDBGrid::RecordIndexOfRow(int Row) const {
    if (Row < FixedRows() || Row >= RowCount()) return -1;
    bool Ok = false;
    const int Index = Cell(FIndexCol, Row).toInt(&Ok);
    return Ok && Index >= 0 && Index < static_cast<int>(FBookmarks.size()) ? Index : -1;
}

int TDBGrid::RowOfCurrentRecord() const {
    TDataSet* Data = FLink->Active() ? FLink->DataSet() : nullptr;
    if (!Data || Data->IsEmpty()) return -1;
    const TBookmark Current = Data->GetBookmark();
    if (Current.empty()) return -1;
    for (int Row = FixedRows(); Row < RowCount(); ++Row) {
        const int Index = RecordIndexOfRow(Row);
        if (Index >= 0 && FBookmarks[static_cast<size_t>(Index)] == Current) return Row;
    }
    return -1;
}

void TDBGrid::FollowDataSet() {
    if (FLoading) return;
    const int Row = RowOfCurrentRecord();
    if (Row < 0) return;
    SetCurrentCell(std::max(Col(), FixedCols()), Row);
    ScrollInView(Col(), Row);
}

void TDBGrid::ShowCurrentRecord() {
    if (FLoading) return;
    TDataSet* Data = FLink->Active() ? FLink->DataSet() : nullptr;
    if (!Data) return;
    if (Data->State() == TDataSetState::dsInsert) return;  // shown once posted
    const int Row = RowOfCurrentRecord();
    if (Row >= 0) FillRow(Row);
}

void TDBGrid::CellClicked(int Col, int Row) {
    (void)Col;
    const int Index = RecordIndexOfRow(Row);
    TDataSet* Data = FLink->Active() ? FLink->DataSet() : nullptr;
    if (Index < 0 || !Data) return;
    Data->GotoBookmark(FBookmarks[static_cast<size_t>(Index)]);
}

void TDBGrid::CheckBoxToggled(int Col, int Row, bool Checked) {
    TDataSet* Data = FLink->Active() ? FLink->DataSet() : nullptr;
    const TDBGridColumn* Column = Col >= 0 && Col < static_cast<int>(FColumns.size())
                                      ? &FColumns[static_cast<size_t>(Col)]
                                      : nullptr;
    TField* Field = Data && Column ? Data->FindField(Column->FieldName) : nullptr;
    if (!Field || RecordIndexOfRow(Row) < 0 || FLink->ReadOnly() || !Field->CanModify()) {
        SetCheckBox(Col, Row, !Checked);  // nothing to write: the box stays as it was
        return;
    }
    Data->Edit();
    Field->SetAsString(Checked ? "True" : "False");
    Data->Post();
    TStringGrid::CheckBoxToggled(Col, Row, Checked);
}
