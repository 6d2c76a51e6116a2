// What the windows beneath the main window ask of it or tell it, without knowing the window: a
// stay saved or moved (the sheet to redraw, the occupancy to count again), the sheet's rows and
// selection, the page shown, the next guest code, the user log. The main window implements it
// and is MainWindowHost while it exists; without one (a window on its own, as in its tests) the
// windows do without.
#pragma once

#include <QString>
#include <QStringList>
#include <exception>

#include "platform/os/format.h"

class QWidget;
class TColorListBox;
class TStringGrid;

// The main pager's pages, by index.
enum TMainPage : int {
    pgHome = 0,
    pgBookingSheet = 1,
    pgCalendarView = 2,
    pgLayoutView = 3,
    pgArrivals = 4,
    pgDepartures = 5,
    pgHousekeeping = 6,
    pgCustomers = 7,
    pgGlobal = 8,
    pgReports = 9,
    pgIn = 10,
    pgInfoCenter = 11
};

// What the sheet hands to the reservation commands: the new-reservation command with the
// room's row of Settings_Rooms, the first night and the night count (a drag over free nights,
// or a room booked from the price check).
struct TSheetNewStay {
    int Row = 0;
    QString RoomID;
    QString RoomNo;
    QString Description;
    QString DefaultTax;
    QString DefaultTaxCode;
    TDateTime Arrival = 0;
    int Nights = 0;
};

class TMainWindowHost {
public:
    // The main window itself (the parent of the windows it opens, disabled while one is modal).
    virtual QWidget* Window() = 0;
    // The booking sheet, which the windows beneath only read (its rows, its columns): what they
    // change on it, the main window changes through the calls below.
    virtual const TStringGrid* Sheet() = 0;
    // Lets the user work on the sheet again (the settings window closed with rooms to show).
    virtual void EnableSheet() = 0;
    // The page the main pager shows.
    virtual TMainPage ShownPage() = 0;
    // The days the Arrivals and Departures pages list (today before the pages exist).
    virtual TDateTime ArrivalsDay() = 0;
    virtual TDateTime DeparturesDay() = 0;
    // The SortNo of the room with this ID as text ("" for an unknown room).
    virtual QString RetrieveSortNo_RoomID(const QString& RoomID) = 0;

    // ---- A stay saved, moved, checked in or out ----
    // Draws the year's stays (and the group stays) on the sheet again.
    virtual void EditReservations_GDI_Plus() = 0;
    virtual void EditGroupReservations_GDI_Plus() = 0;
    // Counts the sheet's occupancy again.
    virtual void CalculateSheetOccLevels() = 0;
    // Sets the housekeeping status of the room on sheet row RoomID and shows it.
    virtual void SetRoomStatus(int RoomID, const QString& Status) = 0;
    // Clears the sheet's cell where the drawing of a stay's nights From to Until in the room
    // RoomID begins: its merged cells split, its text and cell object gone. Nothing when the
    // room is unknown or those nights lie outside the sheet's year.
    virtual void ClearSheetStayCell(const QString& RoomID, TDateTime From, TDateTime Until) = 0;
    // The sheet's cells of a stay the dialog changed: the cell on row Row where the drawing of
    // its old nights began, cleared whole (text and picture, as a move clears it); and the
    // nights From to Until (not included) of room RoomID, cleared. Nothing outside the sheet.
    virtual void ClearOldStayCell(int Row, TDateTime OldArrival, TDateTime OldDeparture) = 0;
    virtual void ClearSheetNights(const QString& RoomID, TDateTime From, TDateTime Until) = 0;
    // The sheet's selected cell.
    virtual void SheetSelection(int& Col, int& Row) = 0;
    // Splits the sheet's merged cells at Col, Row (a selection no stay was saved on).
    virtual void SplitSheetCells(int Col, int Row) = 0;
    // Brings the night Day of the room of SortNo into view on the sheet and selects it; nothing
    // when it lies outside the sheet.
    virtual void SelectSheetNight(int SortNo, TDateTime Day) = 0;
    // Opens the reservation dialog for a new stay, as a drag over the sheet's free nights does.
    virtual void NewReservationFromSheet(const TSheetNewStay& Stay) = 0;
    // The period the last availability check covered, [from, to).
    virtual TDateTime AvailabilityStart() = 0;
    virtual TDateTime AvailabilityEnd() = 0;
    // Whether the reservation dialog is open.
    virtual bool ReservationDialogShown() = 0;

    // ---- Guests, logs ----
    // The largest guest id plus one as six digits ("000001", ...).
    virtual QString NextGuestCode() = 0;
    // A row of the user log (as AddUserLog writes it).
    virtual void AddUserLog(const QString& mytype, const QString& action) = 0;
    // The error's record in the error log.
    virtual void LogError(const std::exception& Error) = 0;
    // Lets another start of the program run (the service console's restart).
    virtual void ReleaseSingleInstance() = 0;

    // ---- The settings and reports windows ----
    // The basic rates the tax profile had when the settings window showed it.
    virtual void SetPrevBasicRates(const QString& A, const QString& B, const QString& C) = 0;
    // The database corrected, the sheet made again with its stays, its occupancy counted, for
    // settings that change the sheet.
    virtual void DatabaseCorrection() = 0;
    virtual void CreateSheet() = 0;
    virtual void InsertReservations_GDI_Plus() = 0;
    // The company name in the sheet's corner, and the Layout View's icons from the markers'
    // file (its tab hidden without one).
    virtual void ApplySheetSettings(const QString& CompanyName, const QString& MarkersPath) = 0;
    // Shows the "Sign Out" item or hides it.
    virtual void ShowSignOutItem(bool Shown) = 0;
    // The sheet's legend of guarantee colours.
    virtual TColorListBox* Legend() = 0;
    // Where the reports window docks.
    virtual QWidget* ReportsDock() = 0;
    // The Calendar View's year, and the parts of the occupancy the reports read.
    virtual int ShownCalendarYear() = 0;
    virtual void SetOccupancyParts(const QStringList& Parts) = 0;

protected:
    ~TMainWindowHost() = default;
};

// The main window while it exists.
inline TMainWindowHost* MainWindowHost = nullptr;

// The main window as the parent of a window it opens; none without a main window.
inline QWidget* MainWindowWidget() { return MainWindowHost ? MainWindowHost->Window() : nullptr; }

// The main window's ClearSheetStayCell; nothing without a main window.
inline void ClearStayCellOnSheet(const QString& RoomID, TDateTime From, TDateTime Until) {
    if (MainWindowHost) MainWindowHost->ClearSheetStayCell(RoomID, From, Until);
}
