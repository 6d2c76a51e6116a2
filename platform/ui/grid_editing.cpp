// Editing in the cells of the string grid: the editor laid over the cell being edited, what
// opens it, what stores its text and what drops it, and the rows the user adds at the end.

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <algorithm>

#include "platform/ui/grid.h"

// The editor over a cell: a frameless line edit, a child of the grid's viewport. Enter, Esc
// and the keys that move between rows belong to the grid; the others edit the text.
class TGridInplaceEditor : public QLineEdit {
public:
    TGridInplaceEditor(TStringGrid* Grid, QWidget* Parent)
        : QLineEdit(Parent),
          LGrid(Grid),
          FNumbers(new QRegularExpressionValidator(this)),
          FDates(new QRegularExpressionValidator(this)) {
        setFrame(false);
        // Only what can still become a date "dd/MM/yyyy" can be typed.
        FDates->setRegularExpression(
            QRegularExpression(QStringLiteral("[0-9]{0,2}(?:/[0-9]{0,2}(?:/[0-9]{0,4})?)?")));
        hide();
    }

    void SetKind(TGridEditorKind Kind) {
        switch (Kind) {
            case TGridEditorKind::Text:
                setValidator(nullptr);
                break;
            case TGridEditorKind::Number: {
                // Digits with at most one of the program's decimal separators.
                const QString Separator = QRegularExpression::escape(
                    QString(QLatin1Char(ProgramFormatSettings().DecimalSeparator)));
                FNumbers->setRegularExpression(
                    QRegularExpression(QStringLiteral("-?[0-9]*(?:%1[0-9]*)?").arg(Separator)));
                setValidator(FNumbers);
                break;
            }
            case TGridEditorKind::Date:
                setValidator(FDates);
                break;
        }
    }

protected:
    void keyPressEvent(QKeyEvent* Event) override {
        const bool Unmodified =
            !(Event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
        switch (Event->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
                LGrid->CommitEditor(false);
                Event->accept();
                return;
            case Qt::Key_Escape:
                LGrid->CancelEdit();
                Event->accept();
                return;
            case Qt::Key_Up:
            case Qt::Key_Down:
            case Qt::Key_PageUp:
            case Qt::Key_PageDown:
                if (Unmodified) {
                    LGrid->NavigateByKey(Event);
                    return;
                }
                break;
            default:
                break;
        }
        QLineEdit::keyPressEvent(Event);
    }

    void focusOutEvent(QFocusEvent* Event) override {
        QLineEdit::focusOutEvent(Event);
        LGrid->EditorFocusLost(Event->reason());
    }

private:
    TStringGrid* LGrid;
    QRegularExpressionValidator* FNumbers;  // children of the editor
    QRegularExpressionValidator* FDates;
};

namespace {

// Whether Text reads as the editor kind asks, putting it into its stored form: a number as
// typed, a date with two-digit day and month. An empty text clears the cell of any kind.
bool ReadAsKind(TGridEditorKind Kind, QString& Text) {
    if (Kind == TGridEditorKind::Text) return true;
    Text = Text.trimmed();
    if (Text.isEmpty()) return true;
    if (Kind == TGridEditorKind::Number) {
        long double Value;
        return TryStrToFloat(S(Text), Value, ProgramFormatSettings());
    }
    const QDate Date = TextToDate(Text);
    if (!Date.isValid()) return false;
    Text = DateText(Date);
    return true;
}

}  // namespace

// ---- Settings --------------------------------------------------------------------------------

QLineEdit* TStringGrid::InplaceEditor() const { return FEditor; }

void TStringGrid::SetEditable(bool Value) {
    if (!Value) CancelEdit();
    FEditable = Value;
}

bool TStringGrid::ColumnReadOnly(int Col) const {
    return Col >= 0 && Col < FColCount && FReadOnlyCols[Col];
}

void TStringGrid::SetColumnReadOnly(int Col, bool ReadOnly) {
    if (Col < 0 || Col >= FColCount) return;
    if (ReadOnly && FEditorOpen && FEditCol == Col) CancelEdit();
    FReadOnlyCols[Col] = ReadOnly;
}

TGridEditorKind TStringGrid::ColumnEditor(int Col) const {
    return Col >= 0 && Col < FColCount ? FColumnEditors[Col] : TGridEditorKind::Text;
}

void TStringGrid::SetColumnEditor(int Col, TGridEditorKind Kind) {
    if (Col >= 0 && Col < FColCount) FColumnEditors[Col] = Kind;
}

TGridEditorKind TStringGrid::CellEditorKind(int Col, int Row) const {
    return ColumnEditor(BaseCell(Col, Row).x());
}

bool TStringGrid::CanEditCell(int Col, int Row) const {
    if (!FEditable || !Valid(Col, Row)) return false;
    const QPoint Base = BaseCell(Col, Row);
    if (Base.x() < FFixedCols || Base.y() < FFixedRows) return false;
    if (IsHiddenColumn(Base.x()) || ColumnReadOnly(Base.x())) return false;
    return !HasCheckBox(Base.x(), Base.y()) && !HasCellButton(Base.x(), Base.y());
}

// ---- Opening, storing, dropping --------------------------------------------------------------

bool TStringGrid::ShowEditor() {
    if (FEditorOpen) return true;
    if (!CanEditCell(FCol, FRow)) return false;
    OpenEditor(Cell(FCol, FRow));
    return true;
}

bool TStringGrid::CommitEdit() { return CommitEditor(false); }

void TStringGrid::CancelEdit() {
    if (!FEditorOpen) return;
    const int Col = FEditCol, Row = FEditRow;
    CloseEditor();
    EditCancelled(Col, Row, true);
}

void TStringGrid::DropEditor() { CloseEditor(); }

void TStringGrid::OpenEditor(const QString& Text) {
    if (!FEditor) FEditor = new TGridInplaceEditor(this, viewport());
    ScrollInView(FCol, FRow);
    FEditCol = FCol;
    FEditRow = FRow;
    FEditStartText = Cell(FCol, FRow);
    FEditor->SetKind(CellEditorKind(FCol, FRow));
    THAlign HAlign;
    TVAlign VAlign;
    CellAlignment(FCol, FRow, HAlign, VAlign);
    FEditor->setAlignment((HAlign == THAlign::Left    ? Qt::AlignLeft
                           : HAlign == THAlign::Right ? Qt::AlignRight
                                                      : Qt::AlignHCenter) |
                          Qt::AlignVCenter);
    // The cell's own font, in pixels of a 96-dots-per-inch screen as the cell is painted.
    QFont Font = font();
    const double Points = FontSize(FCol, FRow) > 0 ? FontSize(FCol, FRow) : font().pointSizeF();
    Font.setPixelSize(std::max(1, static_cast<int>(std::lround(Points * 96.0 / 72.0))));
    Font.setBold(FontBold(FCol, FRow));
    FEditor->setFont(Font);
    FEditor->setText(Text);
    FEditor->end(false);
    FEditorOpen = true;
    PlaceEditor();
    FEditor->show();
    FEditor->setFocus(Qt::OtherFocusReason);
    viewport()->update();
}

void TStringGrid::CloseEditor() {
    if (!FEditorOpen) return;
    // Closed first: hiding the editor takes its focus, which must not store anything.
    FEditorOpen = false;
    const bool HadFocus = FEditor->hasFocus();
    FEditor->hide();
    FEditCol = FEditRow = -1;
    if (HadFocus) setFocus(Qt::OtherFocusReason);
    viewport()->update();
}

bool TStringGrid::CommitEditor(bool WithinRow) {
    if (!FEditorOpen) return true;
    if (FCommitting) return false;
    QString Text = FEditor->text();
    if (Text != FEditStartText) {
        if (!ReadAsKind(CellEditorKind(FEditCol, FEditRow), Text)) {
            QApplication::beep();
            return false;
        }
    }
    if (Text == FEditStartText) {
        CloseEditor();
        return true;
    }
    bool Accept = true;
    if (OnValidateCell) OnValidateCell(FEditCol, FEditRow, Text, Accept);
    if (!Accept) return false;
    const int Col = FEditCol, Row = FEditRow;
    FCommitting = true;
    bool Stored = false;
    try {
        Stored = StoreCell(Col, Row, Text, WithinRow);
    } catch (...) {
        FCommitting = false;
        throw;
    }
    FCommitting = false;
    if (!Stored) return false;
    CloseEditor();
    if (OnCellChanged) OnCellChanged(Col, Row);
    return true;
}

void TStringGrid::PlaceEditor() {
    if (!FEditorOpen || !FEditor) return;
    const QRect Body(FixedWidth(), FixedHeight(), viewport()->width() - FixedWidth(),
                     viewport()->height() - FixedHeight());
    // Inside the cell's grid lines; scrolled out of view it waits outside the viewport,
    // since hiding it would take its focus and store its text.
    const QRect Area = CellRect(FEditCol, FEditRow).adjusted(0, 0, -1, -1).intersected(Body);
    FEditor->setGeometry(Area.isEmpty() ? QRect(-10000, -10000, 10, 10) : Area);
}

void TStringGrid::EditorFocusLost(Qt::FocusReason Reason) {
    if (!FEditorOpen || FCommitting) return;
    // A menu or another window coming up takes the focus only for a while.
    if (Reason == Qt::PopupFocusReason || Reason == Qt::ActiveWindowFocusReason) return;
    // The grid's own clicks and keys store the text themselves, knowing where the user goes.
    QWidget* Now = QApplication::focusWidget();
    if (Now && (Now == this || isAncestorOf(Now))) return;
    CommitEditor(false);
}

bool TStringGrid::StoreCell(int Col, int Row, const QString& Text, bool WithinRow) {
    (void)WithinRow;
    SetCell(Col, Row, Text);
    return true;
}

// ---- Keys ------------------------------------------------------------------------------------

bool TStringGrid::EditingKey(QKeyEvent* Event) {
    if (!FEditable) return false;
    const bool Unmodified =
        !(Event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
    if (Event->key() == Qt::Key_F2 && Unmodified) {
        if (!ShowEditor()) return false;
        Event->accept();
        return true;
    }
    if (Event->key() == Qt::Key_Escape) {
        if (!EditCancelled(FCol, FRow, false)) return false;  // for the window (closing it)
        Event->accept();
        return true;
    }
    // Typing replaces the cell's text: the editor opens empty and takes the key.
    const QString Typed = Event->text();
    if (Typed.isEmpty() || !Typed.at(0).isPrint() ||
        (Event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) ||
        !CanEditCell(FCol, FRow))
        return false;
    OpenEditor(QString());
    QCoreApplication::sendEvent(FEditor, Event);
    return true;
}

bool TStringGrid::PrepareMove(QPoint Target) {
    const bool OtherRow = Target.y() != FRow;
    if (FEditorOpen && !CommitEditor(!OtherRow)) return false;
    return !OtherRow || LeaveRow(FRow);
}

// ---- New rows --------------------------------------------------------------------------------

bool TStringGrid::RowIsBlank(int Row) const {
    for (int Col = 0; Col < FColCount; ++Col)
        if (!Cell(Col, Row).trimmed().isEmpty()) return false;
    return true;
}

bool TStringGrid::IsUntouchedNewRow(int Row) const {
    return Row >= 0 && Row == FAppendedRow && RowIsBlank(Row);
}

bool TStringGrid::AppendRow() {
    SetRowCount(FRowCount + 1);
    FAppendedRow = FRowCount - 1;
    return true;
}

bool TStringGrid::LeaveRow(int Row) {
    if (Row < 0 || Row != FAppendedRow) return true;
    FAppendedRow = -1;
    if (RowIsBlank(Row) && Row == FRowCount - 1) SetRowCount(FRowCount - 1);
    return true;
}

bool TStringGrid::EditCancelled(int Col, int Row, bool EditorWasOpen) {
    (void)Col;
    (void)EditorWasOpen;
    if (!IsUntouchedNewRow(Row) || Row != FRowCount - 1) return false;
    FAppendedRow = -1;
    SetRowCount(FRowCount - 1);
    SetCurrentCell(FCol, std::min(FRow, FRowCount - 1));
    return true;
}

void TStringGrid::AppendRowByKey() {
    if (FEditorOpen && !CommitEditor(false)) return;
    if (IsUntouchedNewRow(FRow)) return;  // one new row at a time
    if (!LeaveRow(FRow)) return;
    const int Col = FCol;
    if (!AppendRow()) return;
    SetCurrentCell(Col, FRowCount - 1);
    ScrollInView(FCol, FRow);
    CellClicked(FCol, FRow);
    if (OnClickCell) OnClickCell(FCol, FRow);
}
