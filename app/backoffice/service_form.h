// The service window "Service Form": maintenance tools that stay on top of the program. It
// generates test guests, rooms and stays, rewrites the two one-row-per-day tables
// (Settings_DailyRoomRates and Report_DailyOccupancy, 1 January 2010 to 31 December 2050),
// restarts the program and runs SQL in a small console over its own live query.
// Invariants: opened from the database manager, every tool first asks right 20 ("Allow Purge
// Database"); opened with the service access code of the login page, none asks. A reset runs
// in one transaction, so a failure leaves its table as it was. Every statement the console
// runs writes a user-log row of type "SQL Console" holding the statement.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "platform/ui/window.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class TDataSource;
class TDBGrid;
class TDBNavigator;
class TSKNQuery;

class TServiceForm : public TForm {
    Q_OBJECT
public:
    TServiceForm();
    ~TServiceForm() override;

    // How the window was opened: from the database manager's "SERVICE" button (the tools ask
    // right 20) or with the service access code (they do not).
    enum class TAccess { DatabaseManager, ServiceCode };
    void ShowWith(TAccess Access);
    TAccess Access() const { return FAccess; }

    // ---- The generators of test data ----
    // "Random Guest's": 19 guests "TestName2" .. "TestName20" with new guest codes.
    void RandomGuestsClick();
    // "Random Rooms": Edit1's number of rooms, IDs 1 .. N numbered 501 .. N + 500.
    void RandomRoomsClick();
    // "Random Reservations": 30 rounds of one 5-night stay per sort number 1 .. N (Edit1),
    // from 1 May of the sheet's year on.
    void RandomReservationsClick();

    // ---- The calendar tables ----
    // The buttons: when the table holds rows they ask first; each runs in one transaction.
    void ClearAndSetRoomDailyPriceClick();
    void ClearAndSetOccupancyYearsClick();
    // The same work without asking anything (the start-up checks of empty tables).
    void ResetDailyRoomRates();
    void ResetDailyOccupancy();
    // The first and last day the resets write (14975 days, every 29 February included).
    static int FirstCalendarYear() { return 2010; }
    static int LastCalendarYear() { return 2050; }
    // Runs after each row a reset wrote, with its number counted from 1 (tests stop a reset
    // here to see it undone).
    std::function<void(int Row)> OnResetRowWritten;

    // ---- "RESTART" ----
    // Releases the program's single-instance guard, starts the program's own executable
    // again (detached) and ends this run.
    void RestartClick();
    // Starts the program detached; true when it started. Tests replace it.
    std::function<bool(const QString& Program)> StartDetached;

    // ---- The SQL console ----
    // "SQL": lists the database's tables and shows the SQL group and the navigator.
    void SQLClick();
    // A double click on a table name: "SELECT * FROM <name>" into the memo, then Execute.
    void ListBox1DblClick();
    // Runs the memo's text on SKNQuery1 (live); an error closes it and shows
    // "<class> error raised, with message : <message>".
    void ExecuteClick();

    // The number box of the generators (initially "50").
    QLineEdit* Edit1 = nullptr;
    QLabel* WarningLabel = nullptr;
    QPushButton* RandomGuestsButton = nullptr;
    QPushButton* RandomRoomsButton = nullptr;
    QPushButton* RandomReservationsButton = nullptr;
    QPushButton* ClearDailyRatesButton = nullptr;
    QPushButton* ClearOccupancyButton = nullptr;
    QPushButton* RestartButton = nullptr;
    QPushButton* SQLButton = nullptr;
    // The SQL group: the table list, the statement memo, "Execute" and the grid.
    QGroupBox* GroupBox1 = nullptr;
    QListWidget* ListBox1 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* ExecuteButton = nullptr;
    TDBGrid* DBGrid1 = nullptr;
    TDBNavigator* DBNavigator1 = nullptr;
    // The console's own live query and its data source.
    std::unique_ptr<TSKNQuery> SKNQuery1;
    TDataSource* DataSource1 = nullptr;

protected:
    void FormClose(TCloseAction& Action) override;

private:
    // Whether the tools may run: always with the service code, else right 20 (told when
    // missing).
    bool Allowed() const;
    // Deletes every row of Table and writes one row per day, in one transaction.
    void ResetCalendarTable(const char* Table);
    // Asks before a reset that deletes rows; true when it may go on.
    bool ConfirmReset(const char* Table, const QString& Contents);
    // Edit1 as a whole number; EConvertError when it is not one.
    int NumberInBox() const;

    TAccess FAccess = TAccess::DatabaseManager;
};

inline TFormHolder<TServiceForm> ServiceForm;

// Starts the program again, detached through StartDetached (skipped when not set), and ends this
// run; the single-instance guard is released first so the new run comes up on its own.
void RestartProgram(const std::function<bool(const QString& Program)>& StartDetached);
