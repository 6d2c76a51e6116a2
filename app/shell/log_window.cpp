/*
 * Runs the "Software Log" dialog: a grid over DATAForm's log data source, a user list and a type
 * list that filter it, and a button that opens the error log file in a separate read-only window.
 * The constructor builds the widgets and fills the type list from LogTypes. FormCreate needs the
 * data module: it trims old user-log rows, binds the grid and fills the user list from SKNUsers.
 * FormShow reopens the whole log each time the window appears. A pick in either list reopens the
 * log filtered by that one column, or the whole log for its first item. The error log is read from
 * disk on every click.
 */
#include "app/shell/log_window.h"

#include <QComboBox>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

#include "app/backoffice/program_resources.h"
#include "app/hotel/data_module.h"
#include "app/hotel/hotel_logs.h"
#include "app/hotel/yes_no.h"
#include "app/shell/main_window.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"
#include "platform/os/exception.h"
#include "platform/os/format.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/dialogs.h"

namespace {

// The kinds of action the program logs, after the item that shows them all.
const char* const LogTypes[] = {"All Types",       "Software Started",   "Software Terminated",
                                "New Reservation", "Reservation Edited", "Reservation Canceled",
                                "Invoice Created", "Guest Deleted",      "SQL Console",
                                "Report Shown"};

// Creates a label owned by Parent and gives it an object name, as each other widget of the window
// gets one.
QLabel* NamedLabel(QWidget* Parent, const char* Name, const char* Text) {
    auto* Label = new QLabel(QString::fromUtf8(Text), Parent);
    Label->setObjectName(QString::fromUtf8(Name));
    return Label;
}

}  // namespace

TLogForm::TLogForm() : TForm(ProgramWindowClass("TLogForm"), "LogForm") {
    SetCaption("Software Log");
    SetBorderStyle(TFormBorderStyle::bsDialog);
    SetStayOnTop(true);
    resize(1000, 560);

    // The user list stays empty here; FormCreate fills it once the data module's user table can be
    // read.
    AdvComboBox1 = new QComboBox(this);
    AdvComboBox1->setObjectName("AdvComboBox1");
    AdvComboBox2 = new QComboBox(this);
    AdvComboBox2->setObjectName("AdvComboBox2");
    // Item 0 "All Types" is the no-filter item, which the change handler finds by its index; every
    // other item's text is matched against the Type column.
    for (const char* Type : LogTypes) AdvComboBox2->addItem(QString::fromUtf8(Type));
    ShowErrorLogButton = new QPushButton("Show Error Log", this);
    ShowErrorLogButton->setObjectName("ShowErrorLogButton");

    DBGrid1 = new TDBGrid(this);
    DBGrid1->setObjectName("DBGrid1");
    DBGrid1->SetColumns({{"", "", 20},
                         {"MyDate", "Date", 110},
                         {"Time", "Time", 110},
                         {"Username", "Username", 130},
                         {"Type", "Type", 240},
                         {"Action", "Action", 350}});

    // Filter row: each label and list pair has stretch factor 1, then free space pushes the
    // error-log button to the right edge; the grid below takes all extra height.
    auto* Filters = new QHBoxLayout;
    Filters->addWidget(NamedLabel(this, "LabelByUser", "By User"));
    Filters->addWidget(AdvComboBox1, 1);
    Filters->addWidget(NamedLabel(this, "LabelByType", "By Type"));
    Filters->addWidget(AdvComboBox2, 1);
    Filters->addStretch();
    Filters->addWidget(ShowErrorLogButton);
    auto* Layout = new QVBoxLayout(this);
    Layout->addLayout(Filters);
    Layout->addWidget(DBGrid1, 1);

    // Only a user's pick filters; the program filling the lists does not.
    connect(AdvComboBox1, &QComboBox::activated, this, [this] { AdvComboBox1Change(); });
    connect(AdvComboBox2, &QComboBox::activated, this, [this] { AdvComboBox2Change(); });
    connect(ShowErrorLogButton, &QPushButton::clicked, this, [this] { ShowErrorLogClick(); });
}

void TLogForm::FormCreate() {
    TDATAForm& Data = *DATAForm;
    // The user log keeps the days the settings say; older rows go once per run. A number of
    // days that does not convert keeps every row, with a line in the error log.
    const std::string Setting = Data.SKNQueryConfig->FieldByName("User_Log_Clear")->AsString();
    // Example: "30" converts and trims the rows older than thirty days; "thirty" or an empty
    // setting keeps all rows, and the error is written only while the main window exists,
    // otherwise nothing records it.
    int32_t KeptDays = 0;
    if (TryStrToInt(Setting, KeptDays)) {
        ClearUserLogBefore(KeptDays);
    } else if (FormMain.Assigned()) {
        FormMain->LogError(
            EConvertError("'" + Setting + "' is not a number of days to keep the user log"));
    }
    DBGrid1->SetDataSource(Data.DataSourceLOG);
    // FormShow runs OpenWholeLog again every time the window is shown.
    OpenWholeLog();

    // The list is cleared before it is filled, so running FormCreate again does not double the
    // names.
    OpenUserList();
    AdvComboBox1->clear();
    AdvComboBox1->addItem("All Users");
    // The field is looked up once and then read on each row the loop moves to.
    TField* UserName = Data.SKNUsers->FieldByName("UserName");
    for (Data.SKNUsers->First(); !Data.SKNUsers->Eof(); Data.SKNUsers->Next())
        AdvComboBox1->addItem(QString::fromStdString(UserName->AsString()));
    // The loop leaves SKNUsers at Eof; moving back to the first row leaves the shared user table
    // on a record.
    Data.SKNUsers->First();
    // Selecting index 0, "All Users", matches the unfiltered log that was just opened.
    AdvComboBox1->setCurrentIndex(0);
}

void TLogForm::FormShow() { OpenWholeLog(); }

void TLogForm::OpenWholeLog() { OpenUserLog(); }

void TLogForm::OpenLogWhere(const char* Column, const QString& Value) {
    OpenUserLogWhere(Column, Value);
}

// Index 0 is "All Users" and -1 means nothing is selected; both show the whole log. Any other pick
// filters the Username column by the item's text alone, whatever the type list shows.
void TLogForm::AdvComboBox1Change() {
    if (AdvComboBox1->currentIndex() <= 0)
        OpenWholeLog();
    else
        OpenLogWhere("Username", AdvComboBox1->currentText());
}

// As for users: index 0 or -1 reopens the whole log. Any other item filters the Type column by its
// text alone, so a user pick made earlier no longer applies.
void TLogForm::AdvComboBox2Change() {
    if (AdvComboBox2->currentIndex() <= 0)
        OpenWholeLog();
    else
        OpenLogWhere("Type", AdvComboBox2->currentText());
}

void TLogForm::ShowErrorLogClick() {
    // The viewer is built once and reused on later clicks. It has this form as its parent, so
    // closing it only hides it and it is deleted with the form.
    if (!ErrorLogViewer) {
        ErrorLogViewer = new QWidget(this, Qt::Window);
        ErrorLogViewer->setObjectName("ErrorLogViewer");
        ErrorLogViewer->resize(760, 480);
        ErrorLogText = new QPlainTextEdit(ErrorLogViewer);
        ErrorLogText->setObjectName("ErrorLogText");
        ErrorLogText->setReadOnly(true);
        // Without wrapping, each log record keeps its lines as written.
        ErrorLogText->setLineWrapMode(QPlainTextEdit::NoWrap);
        auto* Layout = new QVBoxLayout(ErrorLogViewer);
        Layout->addWidget(ErrorLogText);
    }
    // The file is read afresh each time; a missing or empty log says so.
    QFile Log(TFormMain::ErrorLogPath());
    // A file that cannot be opened gives an empty text, which is treated like an empty log below.
    const QString Text =
        Log.open(QIODevice::ReadOnly) ? QString::fromUtf8(Log.readAll()) : QString();
    ErrorLogViewer->setWindowTitle(Message(QStringLiteral("IDS_1")));
    // A file of whitespace only also counts as empty; any other text is shown unchanged.
    ErrorLogText->setPlainText(Text.trimmed().isEmpty() ? Message(QStringLiteral("IDS_2")) : Text);
    // Moving the cursor to the end scrolls to the last, newest lines.
    ErrorLogText->moveCursor(QTextCursor::End);
    ErrorLogViewer->show();
    // raise brings forward a viewer that is already open behind other windows.
    ErrorLogViewer->raise();
}
