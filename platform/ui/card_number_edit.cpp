// Card number edits that show only the last four characters of the number.

#include "platform/ui/card_number_edit.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <algorithm>
#include <memory>

#include "platform/formats/formats.h"

// Walks from the end, keeps the last four characters that are not blanks, and stars every earlier
// one; blanks stay where they are. So "4111 1111 1111 1234" becomes "**** **** **** 1234". The
// result is always as long as the number, so a cursor position in the shown text is the same index
// in the number.
QString MaskedCardNumber(const QString& Number) {
    QString Masked = Number;
    int Shown = 0;
    for (qsizetype I = Masked.size() - 1; I >= 0; --I) {
        if (Masked[I] == QLatin1Char(' ')) continue;
        if (Shown < 4)
            ++Shown;
        else
            Masked[I] = QLatin1Char('*');
    }
    return Masked;
}

namespace {

// What typed or pasted text adds to a card number: its digits, and blanks for its spaces.
QString CardCharacters(const QString& Text) {
    // Digits are kept, any whitespace becomes a plain blank and everything else is dropped:
    // "12-34\t5" adds "1234 5".
    QString Kept;
    for (QChar Character : Text) {
        if (Character >= QLatin1Char('0') && Character <= QLatin1Char('9'))
            Kept += Character;
        else if (Character.isSpace())
            Kept += QLatin1Char(' ');
    }
    return Kept;
}

bool IsTypedText(const QKeyEvent& Event) {
    const QString Text = Event.text();
    // A key with Ctrl or Meta held, or with no text, is a shortcut rather than typing, and any
    // non-printable character rules the key out too.
    if (Text.isEmpty() || (Event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier)))
        return false;
    for (QChar Character : Text)
        if (!Character.isPrint()) return false;
    return true;
}

}  // namespace

TCardNumberEdit::TCardNumberEdit(QWidget* Parent) : QLineEdit(Parent) {
    // Dropping or dragging would move masked text in or out of the line edit, so both are turned
    // off.
    setAcceptDrops(false);
    setDragEnabled(false);
    // Every way in that these overrides do not cover would edit the masked text itself: such
    // a change is undone rather than taken as a number.
    connect(this, &QLineEdit::textChanged, this, [this] {
        // FMasking is set around every setText of this class's own, so this slot ignores those
        // changes and acts only on edits that bypass the overrides.
        if (FMasking || text() == MaskedCardNumber(FValue)) return;
        const int Cursor = cursorPosition();
        FMasking = true;
        setText(MaskedCardNumber(FValue));
        // The cursor is clamped to the number's length, which is also the shown text's length.
        setCursorPosition(std::min(Cursor, static_cast<int>(FValue.size())));
        FMasking = false;
    });
}

void TCardNumberEdit::SetValue(const QString& Value) {
    // Setting the value from code reports nothing, since ValueEdited is not called.
    FValue = Value;
    FMasking = true;
    setText(MaskedCardNumber(FValue));
    FMasking = false;
}

void TCardNumberEdit::ValueEdited() {
    if (OnChange) OnChange();
}

// Redraws the masked number, puts the cursor where the edit left it and only then reports the
// change.
void TCardNumberEdit::ShowEdited(int Cursor) {
    FMasking = true;
    setText(MaskedCardNumber(FValue));
    setCursorPosition(Cursor);
    FMasking = false;
    ValueEdited();
}

// Positions in the shown text index the number directly, so a selection is removed from the number
// at the same place. With "1234", the cursor at 2 and "5 6" pasted, the number becomes "125 634"
// and the cursor moves to 5.
void TCardNumberEdit::InsertText(const QString& Text) {
    const QString Added = CardCharacters(Text);
    if (Added.isEmpty()) return;  // nothing of it belongs in a card number: the text stays
    int Cursor = cursorPosition();
    if (hasSelectedText()) {
        Cursor = selectionStart();
        FValue.remove(Cursor, selectedText().size());
    }
    FValue.insert(Cursor, Added);
    ShowEdited(Cursor + static_cast<int>(Added.size()));
}

void TCardNumberEdit::RemoveText(int Start, int Count) {
    // Start and Count are clamped to the number, so Backspace at position 0, which passes a count
    // of 0, changes nothing.
    Start = std::clamp(Start, 0, static_cast<int>(FValue.size()));
    Count = std::clamp(Count, 0, static_cast<int>(FValue.size()) - Start);
    if (Count == 0) return;
    FValue.remove(Start, Count);
    ShowEdited(Start);
}

bool TCardNumberEdit::RemoveSelection() {
    if (!hasSelectedText()) return false;
    RemoveText(selectionStart(), static_cast<int>(selectedText().size()));
    return true;
}

void TCardNumberEdit::CutSelection() {
    if (!hasSelectedText()) return;
    // The copy is taken before the removal, because the selection is gone once the text is
    // removed.
    copy();  // the masked text
    RemoveSelection();
}

// Returns true when the key was handled here, so QLineEdit never sees it. In a read-only edit
// every editing key is still swallowed, and Copy copies only the masked selection.
bool TCardNumberEdit::EditKey(QKeyEvent* Event) {
    if (Event->matches(QKeySequence::Copy)) {
        copy();
        return true;
    }
    const bool Editing = Event->matches(QKeySequence::Cut) || Event->matches(QKeySequence::Paste) ||
                         Event->matches(QKeySequence::Undo) || Event->matches(QKeySequence::Redo) ||
                         Event->matches(QKeySequence::DeleteStartOfWord) ||
                         Event->matches(QKeySequence::DeleteEndOfWord) ||
                         Event->matches(QKeySequence::DeleteEndOfLine) ||
                         Event->matches(QKeySequence::DeleteCompleteLine) ||
                         Event->key() == Qt::Key_Backspace || Event->key() == Qt::Key_Delete ||
                         IsTypedText(*Event);
    if (!Editing) return false;
    if (isReadOnly()) return true;
    const int Cursor = cursorPosition();
    // A group of the number runs between blanks; the word keys work on groups.
    auto GroupStart = [&] {
        int At = Cursor;
        while (At > 0 && FValue[At - 1] == QLatin1Char(' ')) --At;
        while (At > 0 && FValue[At - 1] != QLatin1Char(' ')) --At;
        return At;
    };
    auto GroupEnd = [&] {
        int At = Cursor;
        const int Size = static_cast<int>(FValue.size());
        while (At < Size && FValue[At] == QLatin1Char(' ')) ++At;
        while (At < Size && FValue[At] != QLatin1Char(' ')) ++At;
        return At;
    };
    if (Event->matches(QKeySequence::Cut)) {
        CutSelection();
    } else if (Event->matches(QKeySequence::Paste)) {
        InsertText(QGuiApplication::clipboard()->text());
    } else if (Event->matches(QKeySequence::Undo) || Event->matches(QKeySequence::Redo)) {
        // The line edit's history holds masked texts, not numbers: there is nothing to undo.
    } else if (Event->matches(QKeySequence::DeleteCompleteLine)) {
        RemoveText(0, static_cast<int>(FValue.size()));
    } else if (IsTypedText(*Event)) {
        InsertText(Event->text());
    } else if (RemoveSelection()) {
        // Backspace, Delete and the word keys take just the selection when there is one.
    } else if (Event->matches(QKeySequence::DeleteStartOfWord)) {
        const int Start = GroupStart();
        RemoveText(Start, Cursor - Start);
    } else if (Event->matches(QKeySequence::DeleteEndOfWord)) {
        RemoveText(Cursor, GroupEnd() - Cursor);
    } else if (Event->matches(QKeySequence::DeleteEndOfLine)) {
        RemoveText(Cursor, static_cast<int>(FValue.size()) - Cursor);
    } else if (Event->key() == Qt::Key_Backspace) {
        // At position 0 the count is 0, so nothing is removed.
        RemoveText(Cursor - 1, Cursor > 0 ? 1 : 0);
    } else {
        RemoveText(Cursor, 1);  // Delete
    }
    return true;
}

void TCardNumberEdit::keyPressEvent(QKeyEvent* Event) {
    if (EditKey(Event)) {
        Event->accept();
        return;
    }
    // Keys not handled here, such as navigation and Escape, go on to the line edit unchanged.
    QLineEdit::keyPressEvent(Event);
}

void TCardNumberEdit::keyReleaseEvent(QKeyEvent* Event) {
    QLineEdit::keyReleaseEvent(Event);
    if (OnKeyUp) OnKeyUp();
}

void TCardNumberEdit::inputMethodEvent(QInputMethodEvent* Event) {
    // Only committed text counts; text still being composed is never shown.
    if (!isReadOnly() && !Event->commitString().isEmpty()) InsertText(Event->commitString());
    Event->accept();
}

void TCardNumberEdit::mouseReleaseEvent(QMouseEvent* Event) {
    QClipboard* Clipboard = QGuiApplication::clipboard();
    // A middle click pastes the system selection where systems support one: the cursor first moves
    // to the click, then the text is inserted as if typed.
    if (Event->button() == Qt::MiddleButton && Clipboard->supportsSelection()) {
        if (!isReadOnly()) {
            setCursorPosition(cursorPositionAt(Event->position().toPoint()));
            InsertText(Clipboard->text(QClipboard::Selection));
        }
        Event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(Event);
}

QMenu* TCardNumberEdit::CreateContextMenu() {
    // The line edit's own menu would edit the masked text, and offers an undo of masked
    // texts; this one has the same entries, in Qt's words, acting on the number.
    auto* Menu = new QMenu(this);
    const bool Selected = hasSelectedText();
    auto Add = [&](const char* Name, const char* Text, QKeySequence::StandardKey Key, bool Enabled,
                   auto Slot) {
        QString Caption = QCoreApplication::translate("QLineEdit", Text);
        const QString Shortcut = QKeySequence(Key).toString(QKeySequence::NativeText);
        if (!Shortcut.isEmpty()) Caption += QLatin1Char('\t') + Shortcut;
        // Each entry's enabled state is read once, when the menu is built, so a fresh menu is
        // built for every request.
        QAction* Action = Menu->addAction(Caption, this, Slot);
        Action->setObjectName(QLatin1String(Name));
        Action->setEnabled(Enabled);
    };
    Add("edit-cut", "Cu&t", QKeySequence::Cut, Selected && !isReadOnly(),
        [this] { CutSelection(); });
    Add("edit-copy", "&Copy", QKeySequence::Copy, Selected, [this] { copy(); });
    Add("edit-paste", "&Paste", QKeySequence::Paste,
        !isReadOnly() && !QGuiApplication::clipboard()->text().isEmpty(),
        [this] { InsertText(QGuiApplication::clipboard()->text()); });
    Add("edit-delete", "Delete", QKeySequence::UnknownKey, Selected && !isReadOnly(),
        [this] { RemoveSelection(); });
    Menu->addSeparator();
    Add("select-all", "Select All", QKeySequence::SelectAll,
        !text().isEmpty() && selectedText() != text(), [this] { selectAll(); });
    return Menu;
}

void TCardNumberEdit::contextMenuEvent(QContextMenuEvent* Event) {
    // The menu is deleted once exec returns.
    std::unique_ptr<QMenu> Menu(CreateContextMenu());
    Menu->exec(Event->globalPos());
}

// ---- Data-aware ------------------------------------------------------------------------------

TDBCardNumberEdit::TDBCardNumberEdit(QWidget* Parent) : TCardNumberEdit(Parent) {
    FLink.OnDataChange = [this] { DataChanged(); };
    FLink.OnEditingChange = [this] { UpdateReadOnly(); };
    FLink.OnActiveChange = [this] { UpdateReadOnly(); };
    // The field receives the whole unmasked number, never the shown text.
    FLink.OnUpdateData = [this] { Field()->SetAsString(S(Value())); };
    connect(this, &QLineEdit::editingFinished, this, [this] {
        // The record is written back only when the link reports the value as modified.
        if (FLink.Modified()) FLink.UpdateRecord();
    });
    ShowField();
}

void TDBCardNumberEdit::UpdateReadOnly() { setReadOnly(!AcceptsChanges()); }

void TDBCardNumberEdit::ShowField() {
    FShowing = true;
    const QString Number = Field() ? Q(Field()->AsString()) : QString();
    // SetValue is called only for a different number, so a field change that leaves the number as
    // it is does not reset the shown text.
    if (Number != Value()) SetValue(Number);
    UpdateReadOnly();
    FShowing = false;
}

void TDBCardNumberEdit::ValueEdited() {
    if (UserChanged()) TCardNumberEdit::ValueEdited();
}

void TDBCardNumberEdit::keyPressEvent(QKeyEvent* Event) {
    // Escape with a modified value goes to the link's Reset and then selects all the text; any
    // other Escape goes on to the base edit.
    if (Event->key() == Qt::Key_Escape && FLink.Modified()) {
        FLink.Reset();
        selectAll();
        Event->accept();
        return;
    }
    TCardNumberEdit::keyPressEvent(Event);
}
