// The database manager "Database Manager": the maintenance of the hotel's database file. It
// repairs and compacts the file and restarts the program, purges reservations, cancellations
// and the card data of guests who have left, puts the settings row back to its defaults, moves
// guests and reservations through CSV files and backs the file up into a ZIP archive under the
// documents folder's "Quorvane/BACKUP" (the closing offer makes one through CreateBackup).
// Invariants: whatever fails, the database is connected again and the data module's queries
// that were open are open again before anything is shown; a backup moves the next backup date
// only once its archive is complete, and leaves no archive of its own when it fails; the reset
// of the settings row stores a new row or keeps the old one; the backup folder and archives are
// readable by their owner only.
#pragma once

#include <QString>
#include <functional>

// The service window's way of being opened names "DatabaseManager" too; it is declared before
// the global below, so that neither hides the other.
#include "app/backoffice/service_form.h"
#include "platform/ui/window.h"

class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class TDatePicker;
class TPager;

// The folder of the backups: "Quorvane/BACKUP" under the documents folder.
QString BackupFolder();

class TDatabaseManager : public TForm {
    Q_OBJECT
public:
    TDatabaseManager();

    // The pages of AdvOfficePager1 and the tabs of AdvToolBarPager1.
    enum TManagerPage : int { mpMain = 0, mpImportExport = 1, mpPurge = 2 };
    enum TPurgeTab : int { ptReservations = 0, ptCardDetails = 1, ptCancellations = 2 };

    // Shows the window on its main page with Caption, the main window disabled until it
    // closes.
    void ShowManager(const QString& Caption);

    // ---- The main page ----
    // "Repair Database" (right 19): the queries stopped, the file repaired and compacted, the
    // database connected again and the program started anew. An error connects the database
    // and reopens the queries before it reaches the error handler.
    void RepairDatabaseClick();
    // "Purge Database" (right 20): the purge page on its "Reservation Data" tab.
    void PurgeDatabaseClick();
    // "Restore Configuration Settings" (right 21): asks first, then replaces the settings row
    // with one of defaults, in one transaction.
    void RestoreConfigurationClick();
    // "Backup Now" (right 23): asks "Backup Database Now?", then CreateBackup.
    void BackupNowClick();
    // Tells how a backup is restored: by hand, while no copy of the program runs.
    void RestoreBackupClick();
    // "Import / Export Data" (right 22): the import and export page.
    void ImportExportClick();
    // A double click on Panel1 with Ctrl held down shows the "SERVICE" button.
    void Panel1DblClick(Qt::KeyboardModifiers Modifiers);
    // "SERVICE": closes this window and shows the service window.
    void ServiceClick();

    // ---- The purge page ----
    // Shows only that tab of AdvToolBarPager1.
    void ShowPurgeTab(TPurgeTab Tab);
    // The "DELETE" buttons: each asks first in its own words, deletes nothing on Cancel, and
    // tells how many rows it removed; the reservations' button asks for a choice first.
    void DeleteReservationsClick();
    void DeleteCardDetailsClick();
    void DeleteCancellationsClick();

    // Backs the database file up into BackupFolder()/BackupArchiveName(Now()): the next backup
    // date is worked out first (a bad "BackUp.Days" fails before anything is written), the
    // file compacted while the database is closed, the archive written whole (deflated at the
    // fastest level) and made its owner's alone, then the date stored. The compaction and the
    // archive run on a thread of their own while the progress window, modal to the whole
    // program, shows how far they are and the windows' event loop goes on. Tells the outcome
    // and closes the window.
    void CreateBackup();

    // Starts the program detached; true when it started. Tests replace it.
    std::function<bool(const QString& Program)> StartDetached;
    // Runs inside the settings reset right after the old row is deleted (tests raise here to
    // see the reset undone).
    std::function<void()> OnSettingsDeleted;

    // ---- Controls ----
    TPager* AdvOfficePager1 = nullptr;
    // The main page.
    QGroupBox* OperationsGroup = nullptr;
    QPushButton* RepairDatabaseButton = nullptr;
    QPushButton* PurgeDatabaseButton = nullptr;
    QPushButton* RestoreSettingsButton = nullptr;
    QGroupBox* BackupGroup = nullptr;
    QPushButton* BackupNowButton = nullptr;
    QPushButton* RestoreBackupButton = nullptr;
    QGroupBox* ImportExportGroup = nullptr;
    QPushButton* ImportExportButton = nullptr;
    QFrame* Panel1 = nullptr;
    QPushButton* ServiceButton = nullptr;
    // The import and export page.
    QGroupBox* ImportGroup = nullptr;
    QPushButton* ImportCustomersButton = nullptr;
    QPushButton* ImportReservationsButton = nullptr;
    QGroupBox* ExportGroup = nullptr;
    QPushButton* ExportCustomersButton = nullptr;
    QPushButton* ExportReservationsButton = nullptr;
    QPushButton* ImportExportBackButton = nullptr;
    // The purge page.
    QGroupBox* PurgeGroup = nullptr;
    QPushButton* ReservationDataButton = nullptr;
    QPushButton* CardDetailsButton = nullptr;
    QPushButton* CancellationDataButton = nullptr;
    QPushButton* PurgeBackButton = nullptr;
    TPager* AdvToolBarPager1 = nullptr;
    QRadioButton* DeleteAllReservations = nullptr;
    QRadioButton* DeleteArrivalRange = nullptr;
    QLabel* FromLabel = nullptr;
    TDatePicker* FromPicker = nullptr;
    QLabel* ToLabel = nullptr;
    TDatePicker* ToPicker = nullptr;
    QRadioButton* DeleteCheckedOutCards = nullptr;
    QRadioButton* DeleteAllCancellations = nullptr;
    QLabel* ReservationsWarning = nullptr;
    QLabel* CardDetailsWarning = nullptr;
    QLabel* CancellationsWarning = nullptr;
    QPushButton* DeleteReservationsButton = nullptr;
    QPushButton* DeleteCardDetailsButton = nullptr;
    QPushButton* DeleteCancellationsButton = nullptr;

protected:
    void FormClose(TCloseAction& Action) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    QWidget* BuildMainPage(QWidget* Page);
    QWidget* BuildImportExportPage(QWidget* Page);
    QWidget* BuildPurgePage(QWidget* Page);
    void ConnectControls();
    // IDS_4 and IDS_5 on two lines, OK and Cancel; true on OK.
    bool ConfirmPurge();
    // The purge's own question: what it deletes (the chosen option), that it is for good, and
    // "Continue?"; OK and Cancel; true on OK.
    bool ConfirmPurgeOf(const QRadioButton& Choice);
    // Asks, runs a purge (Work) on the data module's SKNPURGE and tells how many rows it
    // removed (DoneMessage); an error reaches the error handler.
    void Purge(const QRadioButton& Choice, const std::function<int32_t(TSKNQuery&)>& Work,
               int DoneMessage);
    // Lets go of the one-program guard, starts the program's own executable and ends this run.
    void RestartProgram();
};

inline TFormHolder<TDatabaseManager> DatabaseManager;

class TDATAForm;
// Repairs the data module's database file with the engine's repair, keeping every row that can
// be read, and compacts it; the queries are stopped and the database is left closed. Raises,
// with the file as it was, when the repair could save nothing.
void RepairDatabaseFile(TDATAForm& Data);
