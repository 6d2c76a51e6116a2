// The log window "Software Log": the user log, newest first, filtered by user or by the kind
// of action, and the way to the error log file. Creating it (once, at start) trims the user
// log to the days the settings keep.
#pragma once

#include <QString>

#include "platform/ui/window.h"

class QComboBox;
class QPushButton;
class TDBGrid;

class TLogForm : public TForm {
    Q_OBJECT
public:
    TLogForm();

    TDBGrid* DBGrid1 = nullptr;
    QComboBox* AdvComboBox1 = nullptr;  // "By User"
    QComboBox* AdvComboBox2 = nullptr;  // "By Type"
    QPushButton* ShowErrorLogButton = nullptr;

    // The filters' handlers (the lists call them when the user picks an item).
    void AdvComboBox1Change();
    void AdvComboBox2Change();
    // Opens the error log with its program; nothing when there is no error log yet.
    void ShowErrorLogClick();

protected:
    void FormCreate() override;
    void FormShow() override;

private:
    // Opens the whole log, newest first.
    void OpenWholeLog();
    // Opens the rows whose Column holds Value, newest first.
    void OpenLogWhere(const char* Column, const QString& Value);
};

inline TFormHolder<TLogForm> LogForm;
