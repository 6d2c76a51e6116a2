// Small controls with the events the windows use: the track bar (slider), integer and
// decimal spin edits (the decimal one reads and writes the program's decimal comma), the
// colour list (each item shown in its colour), and date and time pickers in the program's
// formats ("dd/MM/yyyy", "HH:mm"). A date picker may be empty; it then shows no date. A click
// anywhere on a date picker that can be changed drops its calendar down (on the month of its
// date, or of today when it is empty); a day clicked there becomes its date and closes it.
#pragma once

#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QListWidget>
#include <QSlider>
#include <QSpinBox>
#include <QTimeEdit>
#include <functional>

#include "platform/formats/formats.h"

class TTrackBar : public QSlider {
    Q_OBJECT
public:
    explicit TTrackBar(Qt::Orientation Orientation = Qt::Horizontal, QWidget* Parent = nullptr);
    int Position() const { return value(); }
    void SetPosition(int Position) { setValue(Position); }
    void SetRange(int Min, int Max) { setRange(Min, Max); }

    std::function<void()> OnChange;
    std::function<void(int X, int Y)> OnMouseMove;

protected:
    void mouseMoveEvent(QMouseEvent* Event) override;
};

class TSpinEdit : public QSpinBox {
    Q_OBJECT
public:
    explicit TSpinEdit(QWidget* Parent = nullptr);
    int Value() const { return value(); }
    void SetValue(int Value) { setValue(Value); }
    std::function<void()> OnChange;
};

class TFloatSpinEdit : public QDoubleSpinBox {
    Q_OBJECT
public:
    explicit TFloatSpinEdit(QWidget* Parent = nullptr);
    double Value() const { return value(); }
    void SetValue(double Value) { setValue(Value); }
    std::function<void()> OnChange;

    QString textFromValue(double Value) const override;
    double valueFromText(const QString& Text) const override;
    // Texts come with the prefix and suffix shown around the number; only the number is read.
    QValidator::State validate(QString& Text, int& Position) const override;

private:
    QString NumberPart(const QString& Text) const;
};

class TColorListBox : public QListWidget {
    Q_OBJECT
public:
    explicit TColorListBox(QWidget* Parent = nullptr);
    int AddItem(const QString& Text, TColor Color);
    TColor Colors(int Index) const;
    QString Items(int Index) const;
    int ItemCount() const { return count(); }
    int ItemIndex() const { return currentRow(); }
    void SetItemIndex(int Index) { setCurrentRow(Index); }
    // The first item with that text, or -1.
    int IndexOf(const QString& Text) const;
    void Clear() { clear(); }
    std::function<void()> OnClick;
};

class TDatePicker : public QDateEdit {
    Q_OBJECT
public:
    explicit TDatePicker(QWidget* Parent = nullptr);
    TDateTime Date() const;
    // Sets the date; OnChange runs when it differs.
    void SetDate(TDateTime Value);
    bool IsEmpty() const;
    void SetEmpty();
    // Drops the calendar down, as a click on the picker does; nothing when the picker is
    // hidden, disabled or read-only.
    void DropDown();
    bool DroppedDown() const;
    // The drop-down button, in the picker's coordinates.
    QRect DropDownButtonRect() const;
    // The drop-down calendar, made and wired to OnDaySelect when it is first asked for (a drop
    // down asks for it): a picker that is never dropped down makes none, which keeps a window
    // of many pickers quick to build.
    QCalendarWidget* calendarWidget() const;

    // The date changed (typed, chosen, or set by code).
    std::function<void()> OnChange;
    // A day was chosen in the drop-down calendar.
    std::function<void(TDateTime Day)> OnDaySelect;

protected:
    void mousePressEvent(QMouseEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;

private:
    // A day typed that the month does not have (31/02, 31/04): the picker keeps the date it had
    // and says why, where it would have put another day or moved the digit on to the month.
    bool RefuseImpossibleDay(QKeyEvent* Event);

    mutable bool FCalendarMade = false;
    // The digits of the day typed so far, and the date before the first of them.
    QString FDayTyped;
    QDate FDateBeforeDay;
};

class TTimePicker : public QTimeEdit {
    Q_OBJECT
public:
    explicit TTimePicker(QWidget* Parent = nullptr);
    // The time of day as a fraction of a day.
    TDateTime Time() const;
    void SetTime(TDateTime Value);
    std::function<void()> OnChange;
};
