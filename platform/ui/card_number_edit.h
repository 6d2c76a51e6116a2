// Card number edits. The program never shows a whole card number: the edit holds the number
// for the program (Value) and shows it with every character but the last four non-blank ones
// as "*", the blanks left where they are ("**** **** **** 1234"). Each character shown stands
// for the character of the number at the same place, so typing, pasting and deleting anywhere
// in the text change the number there; what the user types or pastes keeps only its digits
// and blanks. Whatever leaves the edit (copy, cut, the selection clipboard, what assistive
// tools read) is the text shown. The data-aware edit writes the number into its field as the
// data-aware edit of any text does.
// Invariant: text() == MaskedCardNumber(Value()) whenever control returns to the event loop.
#pragma once

#include <QLineEdit>
#include <QString>
#include <functional>

#include "platform/ui/db_controls.h"

class QMenu;

// Number with every character but the last four non-blank ones shown as "*"; blanks stay.
QString MaskedCardNumber(const QString& Number);

class TCardNumberEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TCardNumberEdit(QWidget* Parent = nullptr);

    // The whole number. REQUIRES: the program sets it with SetValue, never with setText or
    // QLineEdit's editing calls (a change of the text by any other way is undone).
    const QString& Value() const { return FValue; }
    // Sets the number, as the program does: OnChange does not run.
    void SetValue(const QString& Value);
    // The context menu the edit shows: cut, copy, paste, delete and select all, acting on the
    // number (the caller owns it).
    QMenu* CreateContextMenu();

    // The user changed the number.
    std::function<void()> OnChange;
    // A key was released in the edit (what the card-number check runs on).
    std::function<void()> OnKeyUp;

protected:
    // The user changed the number; runs OnChange.
    virtual void ValueEdited();

    void keyPressEvent(QKeyEvent* Event) override;
    void keyReleaseEvent(QKeyEvent* Event) override;
    void inputMethodEvent(QInputMethodEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void contextMenuEvent(QContextMenuEvent* Event) override;

private:
    // Puts typed or pasted text in place of the selection, or at the cursor.
    void InsertText(const QString& Text);
    // Takes Count characters of the number from Start.
    void RemoveText(int Start, int Count);
    // Removes the selection: true when there was one.
    bool RemoveSelection();
    void CutSelection();
    // Shows the masked number with the cursor at Cursor, and tells of the change.
    void ShowEdited(int Cursor);
    // The editing keys; false for a key the line edit may handle (moving, Enter, Esc).
    bool EditKey(QKeyEvent* Event);

    QString FValue;
    bool FMasking = false;  // the edit is setting its own text
};

// A card number edit over a text field.
class TDBCardNumberEdit : public TCardNumberEdit, public TDBControlBinding {
    Q_OBJECT
public:
    explicit TDBCardNumberEdit(QWidget* Parent = nullptr);

protected:
    void ShowField() override;
    void ValueEdited() override;
    void keyPressEvent(QKeyEvent* Event) override;

private:
    void UpdateReadOnly();
};
