// The program block.

#include "app/shell/program.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScreen>
#include <functional>
#include <memory>

#include "app/backoffice/about_form.h"
#include "app/backoffice/database_manager.h"
#include "app/backoffice/hotel_windows.h"
#include "app/backoffice/letter_form.h"
#include "app/backoffice/occupancy_statistics.h"
#include "app/backoffice/password_form.h"
#include "app/backoffice/report_launch.h"
#include "app/backoffice/reports_manager.h"
#include "app/backoffice/room_types.h"
#include "app/backoffice/service_form.h"
#include "app/backoffice/settings_edit_form.h"
#include "app/backoffice/settings_window.h"
#include "app/backoffice/user_rights.h"
#include "app/frontdesk/available_rooms.h"
#include "app/frontdesk/discount_window.h"
#include "app/frontdesk/find_guest_form.h"
#include "app/frontdesk/find_guest_on_reservation.h"
#include "app/frontdesk/group_guest_card.h"
#include "app/frontdesk/guest_check_in_out.h"
#include "app/frontdesk/invoice_transfer.h"
#include "app/frontdesk/multi_check_in_out.h"
#include "app/frontdesk/overlap_check.h"
#include "app/frontdesk/packages_form.h"
#include "app/frontdesk/payment_window.h"
#include "app/frontdesk/price_room_check.h"
#include "app/frontdesk/reservation_dialog.h"
#include "app/frontdesk/reservation_dialog_windows.h"
#include "app/frontdesk/reservation_lists.h"
#include "app/frontdesk/room_extras_window.h"
#include "app/frontdesk/room_move_windows.h"
#include "app/frontdesk/room_price_list.h"
#include "app/frontdesk/single_guest_card.h"
#include "app/hotel/data_module.h"
#include "app/hotel/guest_lists.h"
#include "app/hotel/reservation_dialog_state.h"
#include "app/shell/arrivals_departures.h"
#include "app/shell/calendar_view.h"
#include "app/shell/engine_window_hooks.h"
#include "app/shell/layout_action_picker.h"
#include "app/shell/log_window.h"
#include "app/shell/main_window.h"
#include "app/shell/print_sheet_form.h"
#include "app/shell/reservation_cells.h"
#include "engine/components/query.h"
#include "engine/sql/query_engine_startup.h"
#include "engine/storage/core/errors.h"
#include "engine/storage/core/result_codes.h"
#include "platform/report_view/report_printing.h"
#include "platform/ui/application.h"
#include "platform/ui/pagers.h"
#include "platform/ui/progress_windows.h"
#include "platform/ui/resources.h"

int QuorvaneMain(int argc, char** argv) {
    std::unique_ptr<TQuorvaneApplication> Application;
    if (!QCoreApplication::instance())
        Application = std::make_unique<TQuorvaneApplication>(argc, argv);
    InitUiResources();
    TSKNQueryEngineScope Engine;
    InstallEngineWindowHooks();
    int Status = 0;
    {
        TQuorvaneProgram Program;
        Program.StartDetached = [](const QString& Path) {
            return QProcess::startDetached(Path, {});
        };
        bool Started = false;
        try {
            Started = Program.Start();
        } catch (const std::exception& Error) {
            // The windows could not all be made: the error is shown and logged, and the
            // program ends.
            HandleApplicationException(Error);
            Status = 1;
        }
        if (Started) {
            Program.ShowMainWindow();
            Status = QApplication::exec();
        } else if (Status == 0) {
            Status = Program.ExitCode();
        }
    }
    RemoveEngineWindowHooks();
    return Status;
}

namespace {

// The booking sheet's drags and double clicks run the main window's New and Edit commands,
// which open the reservation dialog, and a stay resized on the sheet is saved by the dialog;
// the dialog's "Cancel Reservation" runs the main window's
// Cancel, and its Save goes on to the main window's check-in and check-out.
void ConnectReservationDialog(TFormMain& Main, TNewReservation& Dialog) {
    Dialog.Hooks.MainPageIndex = [&Main] { return Main.AdvOfficePager1->ActivePageIndex(); };
    // A stay saved, paid or closed shows at once on the Arrivals, Departures or Layout View page.
    Dialog.Hooks.RefreshMainPage = [](int Page) {
        std::function<void()> Refresh;
        if (Page == pgArrivals) Refresh = MainWindowHooks.ArrivalsDaySelect;
        if (Page == pgDepartures) Refresh = MainWindowHooks.DeparturesDaySelect;
        if (Page == pgLayoutView) Refresh = MainWindowHooks.RefreshLayoutView;
        if (Refresh) Refresh();
    };
    Main.OnNewReservationFromSheet = [&Main](const TFormMain::TSheetNewStay& Stay) {
        Main.NewReservationFromSheet(Stay);
    };
    Main.OnEditReservation = [&Main] { Main.AdvToolBarButton23Click(); };
    Main.OnSaveResizedReservation = [&Main, &Dialog](const TFormMain::TSheetResizedStay& Stay) {
        Dialog.SaveResizedStay(&Main, Stay.ID, Stay.Departure);
    };
    Dialog.Hooks.CancelReservation = [&Main] { Main.AdvToolBarButton18Click(); };
    Dialog.Hooks.SplitReservation = [&Main] { Main.SplitReservation1Click(); };
    Dialog.Hooks.UndoSplit = [&Main] { Main.UndoSplit1Click(); };
    // A saved stay that has begun goes on to its check-in, one that has ended to its check-out.
    Dialog.Hooks.GuestCheckIn = [&Main] { Main.GuestCheckIn1Click(); };
    Dialog.Hooks.GuestCheckOut = [&Main] { Main.GuestCheckOut1Click(); };
}

// The reports read the program's one country list and take the rate window's picture of a
// month.
void ConnectReportSources(TRoomPriceList& Rates) {
    ReportHooks.CountryList = [] { return CountryNames(); };
    ReportHooks.DailyRateSnapshot = [&Rates](int Year, int Month) {
        Rates.RateYear = Year;
        Rates.RateMonth = Month;
        QImage Picture;
        Rates.WindowSnap(Picture);
        return Picture;
    };
}

// A step of the start-up that reads stored values (the first drawing of the sheet, what a
// window shows when it is made): an error in it is logged with a plain message and the start
// goes on, so no stored value can keep the program from starting.
// A damaged database file is the one error the start does not go on after: every later step
// would meet it again, so it ends the start and is told once (see Start).
void StartStep(const std::function<void()>& Step) {
    try {
        Step();
    } catch (const std::exception& Error) {
        if (!FormMain.Assigned()) throw;
        if (SKNFileDamageOf(Error) != TSKNFileDamage::None) throw;
        FormMain->ReportSkippedStep(Error);
    }
}

// A copy of File beside it, its name followed by the date and time; the copy's path, or an
// empty text when it could not be made.
QString CopyBeside(const QString& File) {
    const QFileInfo Info(File);
    const QString Stem =
        Info.completeBaseName() + QDateTime::currentDateTime().toString(" yyyy-MM-dd HH-mm-ss");
    // A copy made in the same second is never overwritten: the new one takes a number.
    for (int Number = 1; Number < 100; ++Number) {
        const QString Copy =
            Info.dir().filePath((Number == 1 ? Stem : Stem + QStringLiteral(" (%1)").arg(Number)) +
                                "." + Info.suffix());
        if (QFileInfo::exists(Copy)) continue;
        return QFile::copy(File, Copy) ? Copy : QString();
    }
    return QString();
}

// Makes a window of the run; an error of its creation step leaves the window as far as it got.
// A window that could not be built at all ends the start.
template <class T>
T& Made(TFormHolder<T>& Form) {
    StartStep([&Form] { Form.Create(); });
    return Form.Assigned() ? *Form : Form.Create();
}

}  // namespace

TQuorvaneProgram::~TQuorvaneProgram() {
    SPLASH_FORM.Free();
    // The hooks hold the windows this run made, which go now: a later run sets its own.
    ReportHooks = {};
    MainWindowHooks = {};
    // The layout action picker, the price check and the dialog's lists.
    DocumentsForm.Free();
    ReservationRequirements.Free();
    BookingSourceForm.Free();
    PriceRoomCheck.Free();
    LayoutFindEditForm.Free();
    // The database manager, when it still stands.
    DatabaseManager.Free();
    // The printable booking sheet.
    FreePrintableSheet();
    // The settings record editor, room types and room extras.
    Settings_EditForm.Free();
    RoomExtras.Free();
    RoomTypes.Free();
    About.Free();
    ServiceForm.Free();
    ReportsManager.Free();
    Password_Form.Free();
    LetterForm.Free();
    LogForm.Free();
    ReservationValidChecker.Free();
    // Packages and invoice transfer.
    TranferInvoiceForm.Free();
    PackagesForm.Free();
    MultiCheckInOut.Free();
    Guest_Checkin_out.Free();
    UserRights.Free();
    BlockedRoom.Free();
    SplittRoom.Free();
    ChangeRoom.Free();
    AvailableRooms.Free();
    AddExtraRoom.Free();
    DiscountForm.Free();
    Payment.Free();
    FindGuestOnReservation.Free();
    FindGuestForm.Free();
    NewGroupGuestForm.Free();
    NewGuestForm.Free();
    NewReservation.Free();
    RoomPriceList.Free();
    // Occupancy statistics.
    Form2.Free();
    ProgressForm.Free();
    Settings.Free();  // settings window
    DATAForm.Free();
    FormMain.Free();
}

bool TQuorvaneProgram::SplashTerminated() const {
    return SPLASH_FORM.Assigned() && SPLASH_FORM->Terminated();
}

bool TQuorvaneProgram::Start() {
    try {
        return StartWindows();
    } catch (const ESKNException& Error) {
        const TSKNFileDamage Damage = SKNFileDamageOf(Error);
        if (Damage == TSKNFileDamage::None || !FormMain.Assigned() || !DATAForm.Assigned()) throw;
        FormMain->LogError(Error);
        FExitCode = 1;
        TDATAForm& Data = *DATAForm;
        const QString File = QString::fromStdString(Data.SKNDatabase1->DatabaseFileName());
        // Nobody can sign in to a damaged file, so the repair asks no right: the file's
        // owner is the one who started the program on it.
        if (!FormMain->AskRepairOfDamagedDatabase(Damage == TSKNFileDamage::NotADatabase, File))
            return false;
        const QString Copy = CopyBeside(File);
        if (Copy.isEmpty()) {
            FormMain->ReportCopyNotMade(File);
            return false;
        }
        try {
            RepairDatabaseFile(Data);
        } catch (const std::exception& Failed) {
            FormMain->LogError(Failed);
            FormMain->ReportRepairFailed(File, Copy);
            return false;
        }
        ::RestartProgram(StartDetached);
        FExitCode = 0;
        return false;
    }
}

bool TQuorvaneProgram::StartWindows() {
    // 1. The splash window.
    TSPLASH_FORM& Splash = SPLASH_FORM.Create();
    if (OnSplashCreated) OnSplashCreated(Splash);
    Splash.Show();
    Splash.SetStatus(QStringLiteral("Initializing..."));
    Splash.StepBy(10);
    // 2. The task bar shows the application as a whole; nothing to set on this platform.
    // 3. The main window (its creation checks for a running program), then the data module.
    TFormMain& Main = FormMain.Create();
    if (Main.AnotherInstanceRunning()) {
        FExitCode = 0;
        return false;
    }
    // The hotel core tells its messages and shows its progress through the windows, and its
    // reports print through the report view.
    InstallHotelWindows(&Main);
    InstallReportViewer();
    TDATAForm& Data = DATAForm.Create();
    if (Data.TerminateRequested()) {
        FExitCode = 1;
        return false;
    }
    Splash.StepBy(20);
    // 4. The settings window, kept for the whole run; the settings menu shows it on a page.
    // (settings window)
    Made(Settings);
    MainWindowHooks.ShowSettingsPage = [](int Page, const QString& CaptionTail) {
        if (Settings.Assigned()) Settings->ShowPage(Page, CaptionTail);
    };
    MainWindowHooks.HideSettingsPage5 = [] {
        if (Settings.Assigned())
            Settings->AdvOfficePager1->SetTabVisible(TSettings::pgPaymentTypes, false);
    };
    // (end of settings window)
    // 5. A first reading of the year's stays makes sure the settings row exists, builds the
    // room filter and tells of a stored value the drawing cannot convert (the settings query
    // it reads is open from here on). The sheet itself is drawn when the window first shows.
    StartStep([&Data, &Main] {
        Data.SKNQueryConfig->Open();
        CheckYearStays(Main);
    });
    // 6. The windows that live for the whole run.
    Made(ProgressForm);
    ConnectReservationDialog(Main, Made(NewReservation));
    Made(UserRights);
    Made(Guest_Checkin_out);
    Made(MultiCheckInOut);
    Made(ReservationValidChecker).LSelectionResizeMode = &SelectionResizeMode;
    Made(RoomPriceList);
    Splash.SetStatus(QStringLiteral("Reading preferences.."));
    Splash.StepBy(20);
    // 7. Creating the log window trims the user log.
    Made(LogForm);
    Made(ReportsManager);
    Made(LetterForm);
    Made(Password_Form);
    ConnectReportSources(*RoomPriceList);
    // Occupancy statistics: the work window Form2 and the reports' occupancy work.
    WireOccupancyStatistics(Main);
    // The login page's service access code opens the service window, whose tools then ask no
    // right.
    MainWindowHooks.FillInfoCenter = [&Main] { Main.FillInfoCenter(); };
    WireArrivalsDepartures(Main);
    // ---- Calendar View: the year grid, the day list with its menu, and the page's hooks
    // (RefreshCalendar, RedrawCalendarDayList) ----
    WireCalendarView(Main);
    // The Housekeeping page's day, and the reports window's House Keeping list (kind 9), which
    // shows the rows itself.
    MainWindowHooks.HousekeepingDaySelect = [&Main] { Main.PlannerDatePicker4DaySelect(); };
    ReportHooks.FillHouseKeeping = [&Main](TDateTime Day) { Main.FillHouseKeeping(Day); };
    MainWindowHooks.ShowServiceWindow = [] {
        ServiceForm.Create().ShowWith(TServiceForm::TAccess::ServiceCode);
    };
    // The about window is made when it is opened; it keeps the main window disabled while it
    // stands and frees itself when it closes.
    MainWindowHooks.ShowAboutWindow = [&Main] { About.Create().ShowFor(&Main); };
    // ---- The database manager: made when it is opened, and by the closing offer's backup,
    // which closes (and frees) it when done.
    MainWindowHooks.ShowDatabaseManager = [](const QString& Caption) {
        DatabaseManager.Create().ShowManager(Caption);
    };
    MainWindowHooks.MakeBackup = [] { DatabaseManager.Create().CreateBackup(); };
    // ---- (end of the database manager)
    // The printable booking sheet: the print copy lives for the whole run; the sheet's "Print"
    // opens the print dialog, which frees itself when it closes.
    ConnectPrintableSheet();
    // ---- The settings record editor, room types and room extras ----
    // The two list windows live for the whole run and keep the main window disabled while
    // they stand; the record editor is made when one of them (or the settings window) opens it.
    Made(RoomTypes);
    Made(RoomExtras);
    MainWindowHooks.ShowRoomTypes = [&Main] { RoomTypes->ShowWindow(&Main); };
    MainWindowHooks.ShowRoomExtras = [&Main] { RoomExtras->ShowWindow(&Main); };
    // ---- end of the settings record editor, room types and room extras ----
    Splash.SetStatus(QStringLiteral("Starting..."));
    Splash.StepBy(40);
    // 8. The guest cards and the windows of the dialog's invoice page.
    Made(NewGuestForm);
    Made(NewGroupGuestForm);
    Made(Payment);
    Made(DiscountForm);
    Made(AddExtraRoom);
    Made(AvailableRooms);
    Made(ChangeRoom);
    Made(SplittRoom);
    Made(BlockedRoom);
    ConnectDialogWindows(*NewReservation);
    // Packages and invoice transfer: the dialog's package picker and the sheet menu's
    // transfer window.
    Made(PackagesForm);
    Made(TranferInvoiceForm);
    ConnectPackagesForm(*NewReservation);
    // The guest searches.
    Made(FindGuestForm);
    Made(FindGuestOnReservation);
    ConnectGuestSearch(*NewReservation);
    // The layout action picker, the price check, the requirements and the guest documents (the
    // booking sources are made when the dialog's source button is pressed).
    Made(LayoutFindEditForm);
    Made(PriceRoomCheck);
    Made(ReservationRequirements);
    Made(DocumentsForm);
    ConnectReservationLists(*NewReservation);
    if (SplashTerminated()) {
        FExitCode = 0;
        return false;
    }
    return true;
}

void TQuorvaneProgram::ShowMainWindow() {
    TFormMain& Main = *FormMain;
    // The whole screen also where no window manager maximises windows.
    if (const QScreen* Screen = Main.screen()) Main.setGeometry(Screen->availableGeometry());
    Main.showMaximized();
    // When the first showing stopped on an error, the splash still stands: it goes now.
    if (SPLASH_FORM.Assigned()) SPLASH_FORM.Free();
    Main.raise();
    Main.activateWindow();
}
