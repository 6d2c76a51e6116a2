// The log window "Software Log": the user log, newest first, filtered by user or by the kind
// of action, and the way to the error log file. Creating it (once, at start) trims the user
// log to the days the settings keep.
#pragma once

#include <QString>

#include "platform/ui/window.h"

class QComboBox;
class QPlainTextEdit;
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
    // The error log's read-only viewer, made the first time it is asked for.
    QWidget* ErrorLogViewer = nullptr;
    QPlainTextEdit* ErrorLogText = nullptr;

    // The filters' handlers (the lists call them when the user picks an item).
    void AdvComboBox1Change();
    void AdvComboBox2Change();
    // Shows the error log in a read-only viewer, newest at the end; an empty or missing log
    // says that there is nothing in it.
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
