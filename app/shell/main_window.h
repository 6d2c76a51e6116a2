// The main window: the program's one window for the whole run. It writes the user log (a row of
// User_Log per logged action) and is the application-wide error handler: every error no code
// catches is shown to the user and appended to the error log file under the documents folder.
// Invariant: while the window exists it is the application's error handler.
#pragma once

#include <QString>
#include <exception>

#include "app/shell/main_window_state.h"
#include "platform/ui/grid.h"
#include "platform/ui/window.h"

class QAction;
class QTabBar;
class TDataSet;
class TStringGrid;
class TTrackBar;

class TFormMain : public TForm {
    Q_OBJECT
public:
    TFormMain();
    ~TFormMain() override;

    // Appends a row to the user log: today, the time of day, the signed-in user, the action's
    // kind and its details (which may be empty).
    void AddUserLog(const QString& mytype, const QString& action);
    // The application's error handler: shows the error, then appends its record to the error
    // log (the folder made when missing). Writing the log never raises.
    void ApplicationEvents1Exception(const std::exception& Error);
    // Appends the record's message lines ("Exception: " and the message, the closing rule).
    void WriteLog(const QString& Message);

    // The error log's folder and file: "<documents>/Quorvane/LOG/error.log".
    static QString ErrorLogFolder();
    static QString ErrorLogPath();

    // ---- The booking sheet: one row per room, one column per day of SheetYear ----
    class TComplexGradientCell;
    // Builds the empty sheet of SheetYear: rooms, days, month headers, weekends, month tabs.
    void CreateSheet();
    // The SortNo of the room with this ID, or the ID of the room with this SortNo; "" when no
    // room matches.
    QString RetrieveSortNo_RoomID(const QString& RoomID);
    QString RetrieveRoomID_SortNo(const QString& SortNo);
    // DateText := the date of 1 January of SheetYear plus days.
    void daysToDate(int days);
    // The date text ("dd/MM/yyyy") daysToDate made last.
    QString DateText;
    // Recomputes the occupancy row from the reservation cells.
    void CalculateSheetOccLevels();
    void AdvStringGrid1DrawCell(QPainter& Canvas, int ACol, int ARow, const QRect& R);
    void AdvStringGrid1GetAlignment(int ACol, int ARow, THAlign& HAlign, TVAlign& VAlign);

    // ---- Reservation cells ----
    // RoomIdFilter := the condition that holds for the stays of the existing rooms.
    void AvailableRoomIds();
    // Draws every stay of SheetYear on the sheet as it stands (adds cells, clears none).
    void InsertReservations_GDI_Plus();
    // Redraws the stay that is the current record of SKNQueryReservations.
    void EditReservations_GDI_Plus();
    // Redraws every member room of the group ReservationID (or of the current reservation).
    void EditGroupReservations_GDI_Plus();

    TStringGrid* AdvStringGrid1 = nullptr;
    QTabBar* TabControl1 = nullptr;
    // The zoom bars: column width and row height.
    TTrackBar* AdvTrackBar1 = nullptr;
    TTrackBar* AdvTrackBar2 = nullptr;
    // The occupancy row's two views (the menu's "Show Occupancy levels" and "Show Available
    // Rooms"), ticked by CalculateSheetOccLevels.
    QAction* ShowOccupancyLevels = nullptr;
    QAction* ShowAvailableRooms = nullptr;

    // The row of the room with this ID: its SortNo (RetrieveSortNo_RoomID) + 2. A room that
    // does not exist raises EConvertError, as converting its empty SortNo does.
    int RoomRow(const QString& RoomID);
};

inline TFormHolder<TFormMain> FormMain;
