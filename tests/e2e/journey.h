// The harness of the end-to-end day: the whole program run through its own entry routine in a
// real X window (Xvfb), on a fixture database, with the day's steps run from inside the
// program's event loop. The steps find the real widgets by their object names, click, type and
// drag on them with QTest, answer the real message boxes by their buttons' texts, read the
// database through the engine while the program has it open, sample pixels of the screen, and
// save a numbered screenshot of the whole screen after each step.
//
// Nothing waits without a limit: every wait polls in short steps and fails, with a screenshot
// and a message naming what did not come, when its time is up; the whole day has a limit of its
// own, and a last-resort watchdog ends the process should the event loop itself stop turning.
#pragma once

#include <QColor>
#include <QDate>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "app/hotel/data_module_sql.h"

class QAction;
class TSKNQuery;
class QMessageBox;
class TStringGrid;
class TRealMessageDialogService;

namespace quorvane::e2e {

// ---- The day's data ----------------------------------------------------------------------------

// The day the journey runs on (the process's clock is pinned there with libfaketime).
inline const QDate kJourneyDay{2026, 6, 1};
// The user the journey makes and signs in as, and the only password it ever sets.
inline const QString kJourneyUser = QStringLiteral("frontdesk");
inline const QString kJourneyPassword = QStringLiteral("Desk-June-2026");
// The guest of the day's stay.
inline const QString kGuestFirstName = QStringLiteral("Helena");
inline const QString kGuestLastName = QStringLiteral("Markou");
// The stay: on the first room of the sheet, arriving on the journey's day, three nights at the
// rate the fixture gives the first room's type for June.
inline constexpr int kStayNights = 3;
inline const QString kStayRate = QStringLiteral("100,00");
// The fixture's payment type and room extra (sold once per stay, basic tax A).
inline const QString kPaymentType = QStringLiteral("CASH");
inline const QString kRoomExtraName = QStringLiteral("Minibar");
inline const QString kRoomExtraPrice = QStringLiteral("10");

// The fixed rows of the booking sheet: the row of a room is this plus its SortNo - 1.
inline constexpr int kSheetFixedRows = 3;

// A failure that ends the day: raised by the harness after it has recorded the failure (with
// its screenshot) as a test failure. Steps let it pass; the harness catches it at the top.
class TJourneyFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using TRows = QList<QStringList>;

class TJourney {
public:
    // Shots go to ShotsFolder(), a folder of build/e2e-shots named by ShotsSubfolder when given.
    explicit TJourney(const QString& ShotsSubfolder = QString());
    ~TJourney();
    TJourney(const TJourney&) = delete;
    TJourney& operator=(const TJourney&) = delete;

    // ---- The run
    // ---------------------------------------------------------------------------------

    // Prepares a fresh temporary home, XDG folders and working folder (with the report
    // templates), writes the fixture database, runs the program's entry routine and, once the
    // main window is up and the program is in its event loop, runs Day there. When Day returns
    // with the program still running, the program is ended through "Exit" (any backup offer
    // answered "No"). Answers the program's exit status. A failure of the day is a test
    // failure; the program is then made to leave its loop. Afterwards an error log, or the
    // password in the clear in any file under the run's folders, fails the test too.
    int Run(const std::function<void(TJourney&)>& Day);
    // Runs the program once for each of Starts, one after the other on the same folders and
    // database (a restart), each start's steps run as Run runs Day; the fixture is written once,
    // before the first. Answers the last start's exit status; a start that ends before its
    // main window comes up fails the day.
    int Run(const std::vector<std::function<void(TJourney&)>>& Starts);
    // Runs the program once, as Run does, on a copy of the database file DatabaseFile and the
    // files beside it (in the program's database folder under the temporary home), or, when it
    // is empty, on the database the program's first start makes; at today's date, in whatever
    // window system QT_QPA_PLATFORM gives. The file itself is never opened, so a run leaves it
    // as it was. Afterwards an error log fails the run.
    int RunOn(const QString& DatabaseFile, const std::function<void(TJourney&)>& Day);
    // The whole day's limit (a failure once it is up), in milliseconds; set before the run.
    void SetDayLimit(int Ms) { FDayLimitMs = Ms; }

    // Whether the day failed (a recorded failure of the harness; value checks of the steps
    // are ordinary test expectations).
    bool Failed() const { return !FFailure.isEmpty(); }
    // The failure recorded first, empty when none was.
    QString Failure() const { return FFailure; }
    // Milliseconds since the program's entry routine was called (its start), during a run.
    qint64 MsSinceProgramStart() const;
    // The temporary root and the folders under it, valid during Run.
    QString Root() const { return FRoot; }
    QString HomeFolder() const { return FRoot + QStringLiteral("/home"); }
    QString WorkFolder() const { return FRoot + QStringLiteral("/work"); }
    // The program's documents folder and database file (under the temporary home).
    QString DocumentsFolder() const;
    QString DatabasePath() const;
    // The error log file the program would write.
    QString ErrorLogPath() const;
    // The folder of the screenshots (build/e2e-shots, or its subfolder of this journey), emptied
    // at the start of a run.
    QString ShotsFolder() const { return FShotsFolder; }
    // Rows the day adds to the fixture database (in the fixture's transaction), before the
    // program first starts.
    std::function<void(TSKNQuery&)> ExtraFixture;

    // ---- Windows and controls ---------------------------------------------------------------

    // The default limit of a wait, in milliseconds.
    static constexpr int kWaitMs = 15000;

    // The shown top-level window with this object name (a window's global instance name,
    // "NewReservation", "Settings"), waiting for it to show.
    QWidget* Window(const QString& FormName, int TimeoutMs = kWaitMs);
    // The shown control ChildName of that window, waiting for both to show; and as a T.
    QWidget* Find(const QString& FormName, const QString& ChildName, int TimeoutMs = kWaitMs);
    template <class T>
    T* Find(const QString& FormName, const QString& ChildName, int TimeoutMs = kWaitMs) {
        QWidget* Widget = Find(FormName, ChildName, TimeoutMs);
        T* Typed = qobject_cast<T*>(Widget);
        if (!Typed)
            Fail(QStringLiteral("%1/%2 is a %3, not the control expected")
                     .arg(FormName, ChildName,
                          QString::fromLatin1(Widget->metaObject()->className())));
        return Typed;
    }
    // The action ActionName of a window (menu items), whether or not its menu is shown.
    QAction* Action(const QString& FormName, const QString& ActionName);
    // Whether a top-level window with this object name is shown now (no waiting).
    bool IsShown(const QString& FormName) const;
    // Waits until Condition holds, polling in short steps; fails naming What after TimeoutMs.
    void WaitUntil(const std::function<bool()>& Condition, const QString& What,
                   int TimeoutMs = kWaitMs);
    // Waits until the window is no longer shown.
    void WaitClosed(const QString& FormName, int TimeoutMs = kWaitMs);
    // Lets the program handle what is pending (painting included) for a short moment.
    void Settle(int Ms = 50);

    // ---- Input (QTest on the real widgets) ------------------------------------------------

    // A left click in the middle of the widget, or at At (the widget's coordinates). The
    // widget must be shown and enabled.
    void Click(QWidget* Widget, QPoint At = QPoint(-1, -1));
    void Click(const QString& FormName, const QString& ChildName) {
        Click(Find(FormName, ChildName));
    }
    void RightClick(QWidget* Widget, QPoint At);
    // A double click as the mouse makes it: a click, then the second press and its release.
    void DoubleClick(QWidget* Widget, QPoint At);
    // Gives the widget the focus and types Text key by key; Replace selects the old text first.
    void Type(QWidget* Widget, const QString& Text, bool Replace = false);
    void Key(QWidget* Widget, Qt::Key Key, Qt::KeyboardModifiers Modifiers = Qt::NoModifier);
    // Presses at From, moves to To in a few steps with the button held, and lets go there.
    void Drag(QWidget* Widget, QPoint From, QPoint To);
    // Clicks Opener (a button that drops down a menu, or any widget that opens one) and, in the
    // menu it opens, the item whose object name is ItemName. Message boxes the item raises
    // are answered by the expectations queued before (ExpectMessage).
    void ChooseMenuItem(QWidget* Opener, const QString& ItemName);

    // ---- Modal windows ----------------------------------------------------------------------

    // Runs Opener, an action that opens a modal window and returns only once it is closed, with
    // Inner run from inside that window's loop (scheduled before Opener runs). Inner must close
    // the window. A failure inside Inner closes the modal windows and fails here.
    void WhileModal(const std::function<void()>& Opener, const std::function<void()>& Inner);
    // Queues the answer to a coming message box: the next box shown must hold TextPart in its
    // text; its button with this text ("Yes", "No", "OK") is clicked. With ShotCaption the
    // screen is saved (numbered) while the box shows. An Optional box may not come at all
    // (DropOptionalMessages forgets those still waiting). A box that nobody expects, or that
    // does not hold the text expected, fails the day (with a screenshot) and is closed.
    void ExpectMessage(const QString& TextPart, const QString& Button,
                       const QString& ShotCaption = QString(), bool Optional = false);
    // Waits until every expected message box has been shown and answered; answers their texts
    // in order (also of the boxes answered before this call and not yet handed out).
    QStringList WaitMessagesAnswered(int TimeoutMs = kWaitMs);
    void DropOptionalMessages();
    // ExpectMessage, then Opener, then WaitMessagesAnswered: answers the box's text.
    QString Answer(const QString& TextPart, const QString& Button,
                   const std::function<void()>& Opener, const QString& ShotCaption = QString());
    // The installed dialog service: real message boxes (recorded with their answers),
    // scripted file, print and printer dialogs (SetPrintToPdf, AnswerFile, AnswerPrint).
    TRealMessageDialogService& Dialogs();

    // ---- The screen -------------------------------------------------------------------------

    // Saves the whole screen as ShotsFolder()/NN-<caption as a file name>.png and adds it to
    // the index; answers the file's path.
    QString Shot(const QString& Caption);
    // The whole screen, and the part of it a widget covers (in the widget's logical size).
    QImage GrabScreen();
    QImage GrabOnScreen(QWidget* Widget);
    // The colour the screen shows at a point of a widget.
    QColor PixelOnScreen(QWidget* Widget, QPoint At);

    // ---- The booking sheet ------------------------------------------------------------------

    // The main window's sheet grid (shown).
    TStringGrid* Sheet();
    // The sheet's column of a day of the year it shows.
    int SheetColumn(const QDate& Day);
    // The middle of one column of a cell (also of a column inside a merged stay), at Fraction
    // of the cell's height from its top, in the coordinates of the sheet's viewport.
    QPoint SheetCellPoint(int Col, int Row, double Fraction = 0.5);
    // The colour the sheet shows there: read from the screen where no other window covers
    // that point, otherwise from the sheet's own rendering.
    QColor SheetPixel(int Col, int Row, double Fraction = 0.75);

    // ---- The database (a second connection through the engine) ------------------------

    // The rows of a SELECT on the program's database, each as its fields' texts (null as "").
    TRows Select(const std::string& SQL, const TSQLBindings& Values = {});
    // The first field of the first row, or an empty text when there is no row.
    QString Value(const std::string& SQL, const TSQLBindings& Values = {});
    // The first room of the booking sheet (the lowest SortNo): its number and sheet row.
    QString FirstRoomNumber();
    int FirstRoomRow();

    // ---- State carried from step to step -------------------------------------------------

    // The stay made on the sheet (its GuestReservations ID) and its guest's code.
    QString ReservationID;
    QString GuestCode;

    // ---- Failing ----------------------------------------------------------------------------

    // Records the failure as a test failure with a screenshot of the screen as it is, closes
    // any menu and modal window, and raises TJourneyFailure.
    [[noreturn]] void Fail(const QString& Message);
    // Fail(Message) unless Condition holds.
    void Require(bool Condition, const QString& Message) {
        if (!Condition) Fail(Message);
    }

private:
    struct TExpectedMessage {
        QString TextPart;
        QString Button;
        QString ShotCaption;
        bool Optional = false;
    };
    friend struct TJourneyHooks;

    // Makes the widget's window the active one (where keys and focus go), waiting for it.
    void Activate(QWidget* Widget);
    void PrepareFolders();
    void WriteFixture();
    // Runs every few milliseconds inside the program: starts the day once the program is in
    // its loop with the main window shown, and answers message boxes.
    void Watch();
    void StartDay();
    void AnswerBox(QMessageBox& Box);
    void EndProgramIfRunning();
    void CheckLeftBehind();
    // Runs the program's entry routine once with Day as its steps.
    int RunProgram(const std::function<void(TJourney&)>& Day);
    // Puts back the environment and working folder the run changed, and removes its folders.
    void EndRun();
    // Records a failure (first one wins) with a screenshot, without raising.
    void RecordFailure(const QString& Message);
    // Closes open menus and modal windows, so that the clicks waiting on them return.
    void Unwind();
    // Raises TJourneyFailure when a failure was recorded from inside a modal window's loop.
    void ThrowIfFailed();
    int RemainingMs(int TimeoutMs) const;

    QString FRoot;
    QString FShotsFolder;
    QString FPreviousWorkFolder;
    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> FSavedEnvironment;
    std::function<void(TJourney&)> FDay;
    bool FDayStarted = false;
    bool FDayDone = false;
    bool FWatching = false;
    QString FFailure;
    std::deque<TExpectedMessage> FExpected;
    QStringList FAnswered;
    int FShotNumber = 0;
    qint64 FDeadline = 0;  // of the whole day, on the monotonic clock (ms)
    qint64 FProgramStart = 0;
    int FDayLimitMs;
    TRealMessageDialogService* FDialogs = nullptr;
    struct TPrivate;
    std::unique_ptr<TPrivate> D;
};

}  // namespace quorvane::e2e
