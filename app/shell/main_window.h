// The main window: the program's one window for the whole run. It writes the user log (a row of
// User_Log per logged action) and is the application-wide error handler: every error no code
// catches is shown to the user and appended to the error log file under the documents folder.
// Its pager holds the working pages (the booking sheet first) and the login page "In"; the
// working pages appear only through ShowMainPages, after a sign-in or with security off.
// Invariants: while the window exists it is the application's error handler; while nobody is
// signed in only the login page is shown, without tabs, tool bar or status bar.
#pragma once

#include <QHash>
#include <QPixmap>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

#include "app/backoffice/main_window_host.h"
#include "app/hotel/hotel_logs.h"
#include "app/hotel/hotel_state.h"
#include "app/hotel/password_scrambler.h"
#include "platform/ui/grid.h"
#include "platform/ui/window.h"

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTabBar;
class QToolButton;
class TColorListBox;
struct TReportCommand;
class TDataSet;
class TDatePicker;
class TPager;
class TSingleInstance;
class TStatusBar;
class TStringGrid;
class TToolBarPanel;
class TTrackBar;

// What the main window hands to windows and routines that other parts of the program provide.
// Each one that is not set is skipped.
struct TMainWindowHooks {
    // Today's arrival and departure counts.
    std::function<void()> CountTodaysMovements;
    // Fills the Info Center after a sign-in (when UseInfoCenter is "True").
    std::function<void()> FillInfoCenter;
    // Hides the settings window's page 5 tab after a sign-in.
    std::function<void()> HideSettingsPage5;
    // Shows the service window (the login's service access code).
    std::function<void()> ShowServiceWindow;
    // Creates the database manager and makes a backup (the closing offer's Yes).
    std::function<void()> MakeBackup;
    // Refreshes the Layout View for the date of its picker (after a command changed a stay).
    std::function<void()> RefreshLayoutView;
    // Redraws the Calendar View's day list for the kinds its filter box shows.
    std::function<void()> RedrawCalendarDayList;

    // ---- Windows the menus open, and the pages' refreshes ----
    // The settings window on one of its pages (TSettingsPage), its caption gaining
    // CaptionTail (" ➟ " and the item's caption), shown.
    std::function<void(int Page, const QString& CaptionTail)> ShowSettingsPage;
    // The room types window, the room extras window, the about window.
    std::function<void()> ShowRoomTypes;
    std::function<void()> ShowRoomExtras;
    std::function<void()> ShowAboutWindow;
    // The database manager on its page 0 with this caption.
    std::function<void(const QString& Caption)> ShowDatabaseManager;
    // The printable sheet with its caption, the month (1 to 12) both month lists select, and
    // the room numbers of the room lists (the first list on the first, the second on the last).
    std::function<void(const QString& Caption, int Month, const QStringList& Rooms)>
        ShowPrintableSheet;
    // The Calendar View for CalendarYear and CalendarDate: the day list with the kinds of its
    // filter, the year's occupancy rebuilt and the year grid drawn.
    std::function<void()> RefreshCalendar;
    // The day-select routines of the Arrivals, Departures and Housekeeping pages: each refills
    // its page for the date of its picker.
    std::function<void()> ArrivalsDaySelect;
    std::function<void()> DeparturesDaySelect;
    std::function<void()> HousekeepingDaySelect;
};

// The settings window's pages the settings menu selects.
enum TSettingsPage : int {
    stpGeneral = 0,
    stpUsersAndSecurity = 1,
    stpTaxes = 2,
    stpRooms = 3,
    stpTravelAgents = 4,
    stpPaymentTypes = 5,
    stpGuaranteeTypes = 6,
    stpHouseKeepingTypes = 8,
    stpPackages = 9,
    stpEmailAndLetters = 10
};

// The page the last switch left (set before the switch); the Info Center returns to it.
inline int PreviousPage = 0;
inline TMainWindowHooks MainWindowHooks;

class TFormMain : public TForm, public TMainWindowHost {
    Q_OBJECT
public:
    TFormMain();
    ~TFormMain() override;

    // ---- Start-up and shutdown ----
    // The version text "major.minor.release"; sets the version labels, the caption and
    // MainCaption, and writes the version and the active language to settings.ini.
    QString ShowVersion();
    // The version labels of the tool bar and the login page, in the language chosen.
    void ShowVersionLabels();
    // Whether a running process's executable, its whole path or its file name, equals
    // ExeFileName without regard to case.
    static bool ProcessExists(const QString& ExeFileName);
    // True when the window's creation found the program running already (it asked the other
    // one to come to the front); the program then ends without touching the database.
    bool AnotherInstanceRunning() const { return FAnotherInstance; }
    // Brings the window to the front (another start of the program asks for it).
    void BringToFront();
    // Lets go of the one-program guard, so that a new start of the program runs (a restart).
    void ReleaseSingleInstance();

    // ---- What the windows beneath ask of the main window (TMainWindowHost) ----
    QWidget* Window() override { return this; }
    const TStringGrid* Sheet() override { return AdvStringGrid1; }
    void EnableSheet() override;
    TMainPage ShownPage() override;
    TDateTime ArrivalsDay() override;
    TDateTime DeparturesDay() override;
    void ClearSheetStayCell(const QString& RoomID, TDateTime From, TDateTime Until) override;
    void ClearOldStayCell(int Row, TDateTime OldArrival, TDateTime OldDeparture) override;
    void ClearSheetNights(const QString& RoomID, TDateTime From, TDateTime Until) override;
    void SheetSelection(int& Col, int& Row) override;
    void SplitSheetCells(int Col, int Row) override;
    void SelectSheetNight(int SortNo, TDateTime Day) override;
    TDateTime AvailabilityStart() override { return AvailabilityFrom; }
    TDateTime AvailabilityEnd() override { return AvailabilityTo; }
    bool ReservationDialogShown() override;
    QString NextGuestCode() override;
    void SetPrevBasicRates(const QString& A, const QString& B, const QString& C) override;
    void ApplySheetSettings(const QString& CompanyName, const QString& MarkersPath) override;
    void ShowSignOutItem(bool Shown) override;
    TColorListBox* Legend() override { return LegendList; }
    QWidget* ReportsDock() override;
    int ShownCalendarYear() override { return CalendarYear; }
    void SetOccupancyParts(const QStringList& Parts) override { OccupancyParts = Parts; }

    // ---- Stored data kept in step with the settings ----
    // Carries the travel agents' names, the guarantees' names and colours, changed basic tax
    // rates and the rooms' tax codes into the stored stays, rooms and extras. Joins the
    // caller's transaction (or runs in one of its own). Stays that are checked out or carry an
    // invoice number keep the tax code their invoice used.
    void DatabaseCorrection();
    // The start-up data checks of the first showing: exactly one "BLOCKED" guest where there
    // were none or two, the e-mail settings row, the daily rate and occupancy rows when their
    // tables are empty, and a Markers.Path that names an existing file or nothing.
    void EnsureBlockedGuest();
    // Gives a file made before the program's statements had their indexes (the split stays'
    // day, the room number, the days the daily reports look for) the ones it lacks. Run before
    // the shared queries open: adding an index needs its table to itself.
    void EnsureStatementIndexes();
    // The basic tax rates A, B and C as they were when the settings window's tax page opened;
    // DatabaseCorrection rewrites the default taxes of a rate that has changed since.
    QString PrevBasicRateA;
    QString PrevBasicRateB;
    QString PrevBasicRateC;

    // ---- The Customers page: every guest but "BLOCKED", ordered by the database ----
    // Joins the guests' grid to its handlers (the page's parts exist).
    void WireCustomersPage();
    // A header click: the query is reopened ordered by the clicked column's field, the
    // direction reversed at every click (the first descending); the grid never sorts itself.
    void DBAdvGridCustomersCanSort(int ACol, bool& DoSort);
    // A double click on a guest: the Edit guest command.
    void DBAdvGridCustomersDblClickCell(int ARow, int ACol);
    // Enables the commands that need a guest only while the list has one.
    void DBAdvGridCustomersMouseMove();

    // ---- The Info Center: stays of the sheet's year that need attention ----
    // The message grid's columns, hidden data columns and buttons' events.
    void WireInfoCenter();
    // Rebuilds the messages from at most ten stays of SheetYear; the tab shows while there
    // are messages, their number as its badge.
    void FillInfoCenter();
    // Appends a message with its action button (Caption) and close button; Kind
    // ("PaymentDue" or "question") changes nothing in the row.
    void AddInfoCenterMessage(const QString& Kind, const QString& Text, const QString& ArrivalDate,
                              const QString& RoomNumber, const QString& Caption);
    // Opens the stay of the room arriving that day (not cancelled) in the reservation dialog
    // on Page; "Reservation not found!" when there is none now.
    void OpenInfoCenterReservation(const QString& RoomNumber, const QString& ArrivalDate,
                                   int Page = 0);
    void AdvStringGridMessagesButtonClick(int ACol, int ARow);
    void AdvStringGridMessagesGetAlignment(int ACol, int ARow, THAlign& HAlign, TVAlign& VAlign);
    // How many times another start asked this window to come to the front.
    int BringToFrontRequests() const { return FBringToFrontRequests; }

    // ---- Login, sign-out and the password scrambler ----
    // The login button (also Enter in the password box).
    void AdvGlowButton3Click();
    // "Exit" of the login page: closes the window through its closing events.
    void AdvGlowButton4Click();
    // Shows the working pages after a sign-in or with security off.
    void ShowMainPages();
    // Signs out and shows only the login page.
    void ShowLoginPage();
    // Lays the login page out for a window (or screen) of W x H.
    void LayoutLoginPage(int W, int H);
    // The scrambler of stored passwords and its inverse. DecryptStr raises EConvertError for a
    // text that is not made of hexadecimal pairs (an odd last character is ignored).
    static QString EncryptStr(const QString& S, uint16_t Key) { return ::EncryptStr(S, Key); }
    static QString DecryptStr(const QString& S, uint16_t Key) { return ::DecryptStr(S, Key); }

    // Appends a row to the user log: today, the time of day, the signed-in user, the action's
    // kind and its details (which may be empty).
    void AddUserLog(const QString& mytype, const QString& action) override {
        ::AddUserLog(mytype, action);
    }
    // The application's error handler: shows the error, then appends its record to the error
    // log (the folder made when missing). Writing the log never raises.
    void ApplicationEvents1Exception(const std::exception& Error);
    // Appends the record's message lines ("Exception: " and the message, the closing rule).
    static void WriteLog(const QString& Message) { ::WriteLog(Message); }
    // An error of a step of the start-up or of the first showing that the run goes on after:
    // its record goes to the error log and a plain message (IDS_1530) says so.
    void ReportSkippedStep(const std::exception& Error);
    // Tells that the database File is damaged (IDS_1531) and answers whether the user wants it
    // copied and repaired; a file that is no database at all (IDS_1532) cannot be repaired and
    // answers false.
    bool AskRepairOfDamagedDatabase(bool NotADatabase, const QString& File);
    // The copy that keeps the damaged File as it was could not be made (IDS_1533).
    void ReportCopyNotMade(const QString& File);
    // The repair of File failed; Copy keeps the file as it was before (IDS_1534).
    void ReportRepairFailed(const QString& File, const QString& Copy);
    // Appends the error's record to the error log: a line with the date, the time and the
    // user, then its message lines. Never raises.
    void LogError(const std::exception& Error);

    // The error log's folder and file: "<documents>/Quorvane/LOG/error.log".
    static QString ErrorLogFolder() { return ::ErrorLogFolder(); }
    static QString ErrorLogPath() { return ::ErrorLogPath(); }

    // ---- The booking sheet: one row per room, one column per day of SheetYear ----
    class TComplexGradientCell;
    // Builds the empty sheet of SheetYear: rooms, days, month headers, weekends, month tabs.
    void CreateSheet();
    // The month tabs, month heads and day headers again, in the language now chosen.
    void RetranslateSheet();
    // The SortNo of the room with this ID, or the ID of the room with this SortNo; "" when no
    // room matches.
    QString RetrieveSortNo_RoomID(const QString& RoomID);
    QString RetrieveRoomID_SortNo(const QString& SortNo);
    // The date of a day column of SheetYear; the ID of the room of a sheet row, found by the
    // row's SortNo, so the rooms' order may differ from their IDs ("" when the row has none);
    // whether the sheet's current cell is a day of a room.
    static TDateTime ColumnDate(int Col);
    QString RowRoomID(int Row);
    bool RoomDayCellSelected() const;
    // DateText := the date of 1 January of SheetYear plus days.
    void daysToDate(int days);
    // The date text ("dd/MM/yyyy") daysToDate made last.
    QString DateText;
    // Recomputes the occupancy row from the reservation cells.
    void CalculateSheetOccLevels();
    void AdvStringGrid1DrawCell(QPainter& Canvas, int ACol, int ARow, const QRect& R);
    void AdvStringGrid1GetAlignment(int ACol, int ARow, THAlign& HAlign, TVAlign& VAlign);

    // ---- Working on the sheet: selection, menus, drags, zoom, wheel, year, lock, legend ----
    // Builds the sheet's menus, zoom panel, timer and buttons and wires the events below.
    void CreateSheetInteraction();
    // The zoom panel ResizeSheetPanel (the bars move into it), "Auto" and Timer1.
    void CreateZoomPanel();
    // Shows the zoom panel over the sheet's lower right corner and starts Timer1.
    void ShowZoomPanel();
    // A click hides the zoom panel; a click on a day cell of a room row selects its stay as the
    // current reservation (SKNQueryReservations) and shows it in status panel 2.
    void AdvStringGrid1Click();
    void AdvStringGrid1ClickCell(int ACol, int ARow);
    // The edit command on the stay (right 2).
    void AdvStringGrid1DblClickCell(int ACol, int ARow);
    // The menu that fits the cell: the sheet menu, the occupancy or the room-status menu.
    void AdvStringGrid1RightClickCell(int ACol, int ARow);
    // Dragging over free nights of one room makes a new reservation over them.
    void AdvStringGrid1MouseDown(Qt::MouseButton Button, int X, int Y);
    void AdvStringGrid1MouseMove(Qt::MouseButtons Buttons, int X, int Y);
    void AdvStringGrid1MouseUp(Qt::MouseButton Button, int X, int Y);
    // Dragging the selected stay's right end: saves it with the new departure.
    void AdvStringGrid1SelectionResize(const TGridRect& Old, const TGridRect& New);
    // The zoom: column widths, row heights and the cells' text by the two bars.
    void AdvTrackBar1Change();
    void AdvTrackBar2Change();
    // Rewrites the day headers with short or long day names and marks the weekends again.
    void ResizeSheetColumns(bool LongNames);
    // Fits every room in the grid's height; EZeroDivide when there are no rooms.
    void AutoButtonClick();
    void Timer1Timer();
    // The main window's wheel over the grid: Handled when it scrolled the days.
    void FormMouseWheel(int WheelDelta, bool& Handled);
    void PrevYearClick();
    void NextYearClick();
    void ThisMonthClick();
    void AdvOfficeStatusBar1PanelClick(int Panel);
    void LegendDockButtonClick();
    void SheetToolBarPagerExpand();
    void SheetToolBarPagerCollapse();
    // The header rows' font sizes and heights for a column-width zoom position.
    void SetSheetHeaderSizes(int Zoom);
    // Stores a settings key's text in the settings row (SKNQueryConfig: edit, set, post).
    void StoreConfig(const char* Key, const QString& Value);

    // The sheet row of the last right click.
    int PopupRow = 0;
    // The cell where the left button went down and the cell under the mouse.
    int SheetDownCol = -1;
    int SheetDownRow = -1;
    int SheetMouseCol = -1;
    int SheetMouseRow = -1;
    class QMenu* PopupMenuSheet = nullptr;
    class QMenu* PopupMenuOccupancy = nullptr;
    class QMenu* PopupMenuRoomStatus = nullptr;
    QAction* NewReservation1 = nullptr;
    QAction* EditReservation1 = nullptr;
    QAction* CancelReservation1 = nullptr;
    QAction* GuestCheckIn1 = nullptr;
    QAction* GuestCheckOut1 = nullptr;
    QAction* ChangeRoom1 = nullptr;
    QAction* SplitRoom1 = nullptr;
    QAction* UndoSplittRoom1 = nullptr;
    QAction* BlockRoom1 = nullptr;
    QAction* UnblockRoom1 = nullptr;
    QAction* GuestHistory1 = nullptr;
    QAction* ShowInvoice1 = nullptr;
    QAction* RoomClean1 = nullptr;
    QAction* RoomDirty1 = nullptr;
    QAction* SetallRoomstoClean1 = nullptr;
    // The zoom panel with the two bars, "Auto" and a close button; Timer1 hides it.
    class QFrame* ResizeSheetPanel = nullptr;
    class QPushButton* AutoButton = nullptr;
    class QToolButton* ZoomCloseButton = nullptr;
    class QToolButton* LegendCloseButton = nullptr;
    class TTimer* Timer1 = nullptr;
    class QToolButton* PrevYearButton = nullptr;
    class QToolButton* NextYearButton = nullptr;
    class QToolButton* ThisMonthButton = nullptr;

    // What the sheet hands to the reservation commands (set by the front desk; unset ones are
    // skipped). A drag over free nights: the new-reservation command with the room's row of
    // Settings_Rooms, the first night and the night count.
    using TSheetNewStay = ::TSheetNewStay;
    std::function<void(const TSheetNewStay&)> OnNewReservationFromSheet;
    // The edit command on the sheet's selection; SKNQueryReservations stands on the stay.
    std::function<void()> OnEditReservation;
    // A resized stay: the dialog loads the stay SKNQueryReservations stands on (its only row),
    // takes the new departure and nights and saves, while SelectionResizeMode is set.
    struct TSheetResizedStay {
        QString ID;
        TDateTime Arrival = 0;
        TDateTime Departure = 0;
        int Nights = 0;
    };
    std::function<void(const TSheetResizedStay&)> OnSaveResizedReservation;

    // ---- Reservation commands: tool bars, the sheet menu, the Layout and Calendar views ----
    // Each command finds its stay, asks its right (1 New, 2 Edit, 3 Cancel, 4 Invoice) and
    // opens the reservation dialog or cancels the stay. The sheet's commands act on the
    // selected cells, the Layout View's on LayoutRoomNo at the date of PlannerDatePicker11,
    // the Calendar View's on the selected row of AdvStringGrid3 at CalendarDate.
    // Builds the tool bar's reservation buttons and joins the menus' items to the commands.
    void CreateReservationCommands();
    // NewGuestCode := the largest guest id plus one as six digits ("000001", ...).
    void GetGuestCode();
    QString NewGuestCode;
    // New: a new stay arriving today for one night.
    void AdvToolBarButton13Click();
    // New on the sheet's selected day, the Layout View's date, the calendar's date.
    void NewReservation1Click();
    void Newreservation2Click();
    void NewReservation3Click();
    // New over nights dragged on the sheet: the dialog on the drag's room, arrival and nights.
    void NewReservationFromSheet(const TSheetNewStay& Stay);
    // Edit: the stay of the sheet's selection (Edit Reservation of the sheet menu runs it).
    void AdvToolBarButton23Click();
    void EditReservation1Click();
    // Edit Reservation of the Layout View and of the Calendar View.
    void Edit7Click();
    void EditReservation2Click();
    // Cancel: the stay arriving on the selected day in the selected room.
    void AdvToolBarButton18Click();
    void CancelReservation1Click();
    // Cancel Reservation of the Layout View and of the Calendar View.
    void Cancel1Click();
    void CancelReservation2Click();
    // Invoice: the dialog's invoice page of the stay arriving on the selected day.
    void AdvToolBarButton21Click();
    void ShowInvoice1Click();
    // Room Invoice of the Layout View and of the Calendar View.
    void Invoice1Click();
    void Invoice2Click();
    // Reopens SKNQueryReservations on the stay of the selection in Row: one that is not
    // cancelled, starts on the first selected day or ends the day after the last, and lies in
    // the row's room or was split into it (WithGuest adds the guest's names). DateText is
    // left at the first selected day.
    void OpenSelectedStay(int Row, bool WithGuest);
    // The tool bar's reservation buttons.
    QToolButton* AdvToolBarButton13 = nullptr;
    QToolButton* AdvToolBarButton23 = nullptr;
    QToolButton* AdvToolBarButton18 = nullptr;
    QToolButton* AdvToolBarButton21 = nullptr;
    // The Layout View's room last clicked and its date picker; the Calendar View's day list
    // (column 1 the kind "Arrival", "InHouse" or "Departure", column 2 the room) and its date.
    // Empty (null) until the views fill them.
    QString LayoutRoomNo;
    TDatePicker* PlannerDatePicker11 = nullptr;
    TStringGrid* AdvStringGrid3 = nullptr;
    TDateTime CalendarDate = 0;

    // ---- Check-in, check-out and room status ----
    // Joins the sheet menu's check-in and check-out items and the room-status menu to their
    // commands (and adds the multiple check-in and check-out items).
    void CreateCheckInOutCommands();
    // The single check-in and check-out windows over the current reservation.
    void GuestCheckIn1Click();
    void GuestCheckOut1Click();
    // The multiple check-in and check-out windows for today.
    void MultiCheckIn1Click();
    void MultiCheckOut1Click();
    // The room-status menu: the row of the last right click, or every room row.
    void RoomClean1Click();
    void RoomDirty1Click();
    void SetallRoomstoClean1Click();
    // Despite its name, RoomID is a sheet row: its column 2 shows the "clean" or "dirty"
    // picture and the room at that row's SortNo stores Status as its RoomStatus.
    void SetRoomStatus(int RoomID, const QString& Status);
    QAction* MultiCheckIn1 = nullptr;
    QAction* MultiCheckOut1 = nullptr;

    // ---- Room moves, splits and blocks (front desk) ----
    // Move (right 11) and split (right 12) act on the stay arriving on the selected day in the
    // selected row's room; block and unblock need right 13. Builds the tool bar's move and
    // split buttons and the split drop-down and joins the sheet menu's items to the commands.
    void CreateRoomCommands();
    void AdvGlowButton7Click();
    void ChangeRoom1Click();
    // Opens the drop-down SplitReservation ("Split Reservation", "Undo Split").
    void AdvGlowButton8Click();
    void SplitReservation1Click();
    void UndoSplit1Click();
    void SplitRoom1Click();
    void UndoSplittRoom1Click();
    // Block: a new block row from the selected day; Unblock: the sheet's Edit command.
    void BlockRoom1Click();
    void UnblockRoom1Click();
    QToolButton* AdvGlowButton7 = nullptr;
    QToolButton* AdvGlowButton8 = nullptr;
    QMenu* SplitReservation = nullptr;
    QAction* SplitReservation1 = nullptr;
    QAction* UndoSplit1 = nullptr;

    // ---- Layout action picker and price check (front desk) ----
    // The Layout View's tool bar: Cancel (right 3), New, Edit (right 2) and Invoice (right 4);
    // each but New sets LayoutAction ("cancel", "edit", "invoice") and shows the picker of the
    // stays in house on the view's date. Built on the Layout View's tool bar.
    void CreateLayoutActionCommands();
    void AdvToolBarButton49Click();
    void AdvToolBarButton50Click();
    void AdvToolBarButton51Click();
    void AdvToolBarButton52Click();
    QString LayoutAction;
    QToolButton* AdvToolBarButton49 = nullptr;
    QToolButton* AdvToolBarButton50 = nullptr;
    QToolButton* AdvToolBarButton51 = nullptr;
    QToolButton* AdvToolBarButton52 = nullptr;
    // Availability and prices: the booking sheet's, the calendar's and the layout page's date
    // and nights give the period [AvailabilityFrom, AvailabilityTo), whose free rooms the price
    // window lists priced from the daily rates. Built on the three pages' tool bars.
    void CreateAvailabilityCommands();
    void AdvToolBarButton44Click();
    TDateTime AvailabilityFrom = 0;
    TDateTime AvailabilityTo = 0;
    QToolButton* AdvToolBarButton44 = nullptr;
    QToolButton* AdvToolBarButton48 = nullptr;
    QToolButton* AdvToolBarButton59 = nullptr;
    TDatePicker* PlannerDatePicker5 = nullptr;
    TDatePicker* PlannerDatePicker7 = nullptr;
    TDatePicker* PlannerDatePicker9 = nullptr;
    class TSpinEdit* AdvSpinEdit2 = nullptr;
    class TSpinEdit* AdvSpinEdit3 = nullptr;
    class TSpinEdit* AdvSpinEdit1 = nullptr;

    // ---- Guest search, guest history and letters ----
    // Builds the "Find Guest" button and the sheet menu's letter items and joins them and
    // "Guest History" to their commands.
    void CreateGuestCommands();
    // Shows the guest search.
    void FindGuest1Click();
    // Right 16: the guest card, on its history page, of the stay arriving on the sheet's
    // selected day in the selected row's room; nothing without one.
    void GuestHistory1Click();
    // The confirmation and the quotation letter of that stay.
    void SendConfirmationLetter2Click();
    void SendMail2Click();
    QToolButton* FindGuest1 = nullptr;
    QAction* SendConfirmationLetter2 = nullptr;
    QAction* SendMail2 = nullptr;

    // ---- Invoice transfer (front desk) ----
    // Adds the sheet menu's "Invoice" submenu, offered for a stay that is not a block, with
    // "Tranfer Invoice" and "Undo Tranfer Invoice". Both need right 7 and act on the stay
    // SKNQueryReservations stands on: the first opens the transfer window unless the invoice
    // is transferred already (then IDS_118 and its target); the second opens the undo only
    // for a transferred invoice.
    void CreateInvoiceTransferCommands();
    void ranferInvoice1Click();
    void UndoTranferInvoice1Click();
    QMenu* Invoice3 = nullptr;
    QAction* ranferInvoice1 = nullptr;
    QAction* UndoTranferInvoice1 = nullptr;

    // ---- Reservation cells ----
    // RoomIdFilter := the condition that holds for the stays of the existing rooms.
    void AvailableRoomIds();
    // Draws every stay of SheetYear on the sheet as it stands (adds cells, clears none).
    void InsertReservations_GDI_Plus();
    // Redraws the stay that is the current record of SKNQueryReservations.
    void EditReservations_GDI_Plus();
    // Redraws every member room of the group ReservationID (or of the current reservation).
    void EditGroupReservations_GDI_Plus();

    // ---- The Reports page ----
    // Its buttons in four groups (statistics, lists, reservations, financial), the three menus
    // that buttons open at the mouse, and ScrollBox3, where the reports window docks.
    void CreateReportsPage();
    // A report command of the Reports page: right 27 asked, the report named in the user log,
    // then the report launched.
    void RunReportCommand(const TReportCommand& Command);
    // The reports window's start state for the current ReportType.
    void PrepareReportsManager();
    // The filter list of the current ReportType; empties ReportFilter.
    void FillReportFilterList();
    QFrame* ScrollBox3 = nullptr;
    QMenu* AdvPopupReservationBy = nullptr;
    QMenu* AdvPopupIncomeBy = nullptr;
    QMenu* AdvPopupMenuCommision = nullptr;

    // ---- Occupancy statistics (defined in app/backoffice/occupancy_statistics.cpp) ----
    // Form2's AdvStringGrid2 for the year MyYear (digits): column 0 the room numbers in SortNo
    // order, row 0 the dates dd/mm/yyyy, and in every night a stay wholly inside the year
    // occupies its Rate + ":" + GuestCode, every other cell "0".
    void CreateOccupancy(const QString& MyYear);
    // The parts of the last occupied cell CalculateOcc split at ":" (amount, guest code).
    QStringList OccupancyParts;

    // ---- The pages, the main menus and the commands that are not about stays ----
    // The pages' tool bars, grids and date pickers (the views fill them).
    void CreateViewPages();
    // The main tool bar's menus (help, support, "Action", settings), the Customers page's
    // menu and the sheet's occupancy items, each joined to its command.
    void CreateMainMenus();
    // Joins the pager's switch and the month tabs to their handlers.
    void WirePageEvents();
    // The pager's switch: PreviousPage := FromPage; then the target page refreshed for today.
    void AdvOfficePager1Changing(int FromPage);
    void AdvOfficePager1Change();
    // The month tabs: 1 to 12 scroll the sheet to the month, 0 and 13 change its year.
    void TabControl1Change();
    // Today's arrival and departure badges.
    void ShowTodayCounts();

    // The help menu and the "Action" menu.
    void HelpCenter1Click();
    // The start page of the program's own help, in the active language.
    static QString BuiltInHelpIndex();
    void AuditLog1Click();
    void AboutQuorvane1Click();
    void DatabaseManager1Click();  // right 18
    void SignOut1Click();
    void Exit1Click();
    // The settings menu (right 26 each).
    void General1Click();
    void UsersandSecurity1Click();
    void TaxesandExtraTaxes1Click();
    void Rooms1Click();
    void TravelAgents1Click();
    void PaymentTypes1Click();
    void GuaranteeTypes1Click();
    void HouseKeepingTypes1Click();
    void RoomPackages1Click();
    void EmailandLetters1Click();
    void RoomTypes1Click();
    void RoomRates1Click();
    void RoomExtraSales1Click();
    // The occupancy row's menu: stores Screen.OccPrecent and recounts the row.
    void ShowOccupancylevels1Click();
    void ShowAvailableRooms1Click();
    // "Print" of the booking sheet: the printable sheet.
    void SheetPrintClick();
    // Arrivals and Departures: the day buttons, "Export" and "Print".
    void ArrivalsDayClick(int DaysFromToday);
    void DeparturesDayClick(int DaysFromToday);
    void ArrivalsExportClick();
    void ArrivalsPrintClick();
    void DeparturesExportClick();
    void DeparturesPrintClick();
    // Housekeeping: the day buttons (only when the picker shows another day) and "Print".
    void HousekeepingDayClick(int DaysFromToday);
    void HousekeepingPrintClick();
    // The Housekeeping page: the work list of the day of PlannerDatePicker4 rebuilt and shown on
    // the page, or in the reports window while the Reports page is active (on any other page
    // it is only rebuilt); the picker's click drops its calendar down.
    void PlannerDatePicker4DaySelect();
    void PlannerDatePicker4Click();
    // Rebuilds Report_HouseKeeping as the work list of Day: one "Room Departed" row for each
    // stay leaving a room that day, and one row for each housekeeping type falling due that
    // day for each stay in house over it. The rows are written in one transaction, rolled back
    // when any of them fails; the error goes on to the caller.
    void FillHouseKeeping(TDateTime Day);
    // Customers: the guest commands and the list's print and export.
    void NewGuest1Click();
    void EditGuest1Click();
    void GuestHistory2Click();  // right 16
    void DeleteGuest1Click();   // right 14
    void CustomersPrintClick();
    void CustomersExportClick();
    // Calendar View: print, web export, the year buttons and the day list's filter.
    void CalendarPrintClick();
    void CalendarWebExportClick();
    void CalendarYearClick(int Step);  // -1, 0 (this year), +1
    void AdvComboBox3Select();
    // Layout View: the free rooms of a day in green, the others in red.
    void LayoutDayClick(int DaysFromToday);

    // ---- Layout View: the floor plan and its room icons ----
    // The picture filling Panel7, the date picker's handlers, the layout menu.
    void CreateLayoutView();
    // One icon "Room_" + RoomNo per room (SortNo order) on Panel7, sized and rounded by the
    // Markers settings and left at X.Pos, Y.Pos; the picture Markers.Path into Image3. Any
    // failure (a room number that is no name or repeats, a size or position that is no number,
    // a picture that does not load) removes the icons made and hides the Layout View tab.
    void CreateLayoutIcons();
    // The Markers settings applied again to the icons (missing ones created), the picture
    // reloaded; positions kept. A failure hides the tab.
    void EditLayoutIcons();
    // Every icon at its stored position scaled to the window and the picture's height.
    void PlaceLayoutIcons();
    // The icons red, and green those of the rooms free on the night of SelDate.
    void PlannerDatePicker11DaySelect(TDateTime SelDate);
    void PlannerDatePicker11Click();
    // An icon's click while the page is locked: LayoutRoomNo := its caption, the layout menu
    // at the mouse cursor.
    void LayoutClick(QWidget* Sender);
    // Dragging while the page is unlocked: each move stores the icon's position with its room.
    void LayoutIconMouseDown(QWidget* Sender, QPoint GlobalPos);
    void LayoutIconMouseMove(QWidget* Sender, QPoint GlobalPos);
    void LayoutIconMouseUp(QWidget* Sender);
    static int SnapToGrid(int Step, double Value);
    bool inReposition = false;
    QPoint oldPos;
    // New, Edit, Cancel and Room Invoice on LayoutRoomNo.
    QMenu* AdvPopupMenuLayout = nullptr;
    // Building or re-applying the icons failed: the tab stays hidden.
    bool LayoutIconsFailed = false;

    // The Calendar View's year.
    int CalendarYear = 0;

    // ---- The parts of the pages ----
    QMenu* PopupMenuHELP = nullptr;
    QMenu* PopupMenuSUPPORT = nullptr;
    QMenu* PopupMenuSettings = nullptr;
    QMenu* PopupMenuCustomers = nullptr;
    QToolButton* HelpButton = nullptr;
    QToolButton* SupportButton = nullptr;
    QToolButton* SettingsButton = nullptr;
    QAction* DatabaseManager1 = nullptr;
    // Calendar View: the year grid, the day list's date and its filter.
    TStringGrid* AdvStringGrid4 = nullptr;
    QLabel* Label19 = nullptr;
    QComboBox* AdvComboBox3 = nullptr;
    // ---- Calendar View (calendar_view.cpp): the day list's menu and status bar (panels
    // "Arrivals", "In House", "Departures"), and the colour legend under the year grid ----
    QMenu* AdvPopupMenuCalender = nullptr;
    TStatusBar* StatusBar1 = nullptr;
    QFrame* CalendarLegend = nullptr;
    // Layout View: the floor plan and its icons' panel.
    QFrame* Panel7 = nullptr;
    QLabel* Image3 = nullptr;
    // Arrivals, Departures, Housekeeping: their date pickers, lists and preview.
    TDatePicker* PlannerDatePicker1 = nullptr;
    TDatePicker* PlannerDatePicker2 = nullptr;
    TDatePicker* PlannerDatePicker4 = nullptr;
    TStringGrid* AdvStringGridArrivals = nullptr;
    TStringGrid* AdvStringGridDepartures = nullptr;
    class TReportPreview* frxPreview1 = nullptr;
    // Customers: the guests' grid.
    class TDBGrid* DBAdvGridCustomers = nullptr;
    // Info Center: the messages, their date and text.
    TStringGrid* AdvStringGridMessages = nullptr;
    TDatePicker* DateTimePicker1 = nullptr;
    QLineEdit* Edit1 = nullptr;

    // ---- The window's parts ----
    // The pages 0 "Home" to 11 "Info Center" (TMainPage).
    TPager* AdvOfficePager1 = nullptr;
    // The main tool bar with the "Action" menu ("Sign Out", "Exit").
    TToolBarPanel* MainToolBarPager = nullptr;
    QToolButton* ActionButton = nullptr;
    QMenu* AdvPopupMenu1 = nullptr;
    QAction* SignOut1 = nullptr;
    QAction* Exit1 = nullptr;
    // The booking sheet's tool bar pager above the grid.
    TToolBarPanel* SheetToolBarPager = nullptr;
    // The guarantee legend beside the sheet, with its dock button.
    QFrame* legendPanel = nullptr;
    TColorListBox* LegendList = nullptr;
    QToolButton* LegendDockButton = nullptr;
    // Panels: 0 date, 1 time, 2 the selected stay, 3 text, 4 to 6 picture buttons.
    TStatusBar* AdvOfficeStatusBar1 = nullptr;
    // The version labels.
    QLabel* VersionLabel1 = nullptr;
    QLabel* VersionLabel2 = nullptr;
    // The login page.
    QFrame* Panel2 = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* Image2 = nullptr;
    QComboBox* AdvComboBox1 = nullptr;
    QLineEdit* LabeledEdit2 = nullptr;
    QPushButton* AdvGlowButton3 = nullptr;
    QPushButton* AdvGlowButton4 = nullptr;
    QLabel* Label11 = nullptr;
    QLabel* Label6 = nullptr;
    // The pictures loaded at creation, by name, kept for the whole run.
    QHash<QString, QPixmap> Pictures;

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

protected:
    void FormCreate() override;
    void FormShow() override;
    void FormCloseQuery(bool& CanClose) override;
    void FormClose(TCloseAction& Action) override;
    void FormResize() override;

private:
    void CreatePager();
    void CreateToolBar();
    void CreateSheetPage();
    void CreateLoginPage();
    void CreateStatusBar();
    // The first showing's steps after the data is open.
    void BuildFirstSheet();
    void ShowLegend();
    bool LayoutFileExists();
    // The settings row's text of Key.
    QString Config(const char* Key) const;

    std::unique_ptr<TSingleInstance> FSingleInstance;
    bool FAnotherInstance = false;
    bool FFirstShown = false;
    // Damage of the database met while the program runs is told once a run.
    bool FDamageTold = false;
    int FBringToFrontRequests = 0;
};

// True once the Layout View's icons exist.
inline bool LayoutIconsCreated = false;
inline TFormHolder<TFormMain> FormMain;

// Creates Form2 and gives the reports their occupancy work: kinds 7 and 15 fill the Calendar
// View's grids of the year and run CalculateDailyOccupancy; kind 70 and "Monthly Occupancy"
// run CreateOccupancy for the year and CalculateOcc over the period.
void WireOccupancyStatistics(TFormMain& Main);
