// The main window's commands that open the front desk's windows: the invoice transfer, the
// availability check with its pages' period controls, and the occupancy figures the reports
// read.

#include <QBoxLayout>
#include <QMenu>
#include <QRadioButton>
#include <QToolButton>
#include <algorithm>
#include <cmath>

#include "app/backoffice/occupancy_statistics.h"
#include "app/backoffice/report_launch.h"
#include "app/backoffice/user_rights.h"
#include "app/frontdesk/invoice_transfer.h"
#include "app/frontdesk/price_room_check.h"
#include "app/hotel/data_module.h"
#include "app/hotel/stay_values.h"
#include "app/shell/main_window.h"
#include "engine/components/query.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/pagers.h"

namespace {

// The message of an invoice already transferred (as the main window says it).
constexpr int AlreadyTransferredMessage = 118;

}  // namespace

// ---- The main window's commands --------------------------------------------------------------

void TFormMain::CreateInvoiceTransferCommands() {
    // Without the sheet's popup menu, the submenu and its two actions are not created and none of
    // the connections below are made.
    if (!PopupMenuSheet) return;
    Invoice3 = new QMenu(QStringLiteral("Invoice"), this);
    Invoice3->setObjectName("Invoice3");
    Invoice3->menuAction()->setObjectName("Invoice3Item");
    ranferInvoice1 = Invoice3->addAction(QStringLiteral("Tranfer Invoice"));
    ranferInvoice1->setObjectName("ranferInvoice1");
    UndoTranferInvoice1 = Invoice3->addAction(QStringLiteral("Undo Tranfer Invoice"));
    UndoTranferInvoice1->setObjectName("UndoTranferInvoice1");
    // Right after "Show Invoice".
    const QList<QAction*> Items = PopupMenuSheet->actions();
    // Example: with ShowInvoice1 at index 2 of five actions, Before is the action at index 3, so
    // the submenu lands right after it. If ShowInvoice1 is last or not in the menu, Before is null
    // and insertMenu appends the submenu at the end.
    const qsizetype At = Items.indexOf(ShowInvoice1);
    QAction* Before = At >= 0 && At + 1 < Items.size() ? Items[At + 1] : nullptr;
    PopupMenuSheet->insertMenu(Before, Invoice3);
    // Offered for a stay the menu was opened on, never for a block.
    connect(PopupMenuSheet, &QMenu::aboutToShow, this, [this] {
        // The check runs each time the menu is about to show, so the enabled state follows the
        // reservation row current at that moment. With no data module the submenu is disabled.
        TSKNQuery* Stay = DATAForm.Assigned() ? DATAForm->SKNQueryReservations : nullptr;
        const bool Found = Stay && Stay->Active() && !Stay->IsEmpty();
        // A blocked row disables the whole submenu, both transfer and undo.
        Invoice3->menuAction()->setEnabled(Found && !FieldIsTrue(*Stay, "Blocked"));
    });
    connect(ranferInvoice1, &QAction::triggered, this, [this] { ranferInvoice1Click(); });
    connect(UndoTranferInvoice1, &QAction::triggered, this, [this] { UndoTranferInvoice1Click(); });
}

void TFormMain::ranferInvoice1Click() {
    if (!TUserRights::checkuser(TRight::urTransferInvoice)) return;
    // The stay is the current row of the reservation query. An empty ID or a missing transfer form
    // ends the command without a message.
    const QString ID = FieldText(*DATAForm->SKNQueryReservations, "ID");
    if (ID.isEmpty() || !TranferInvoiceForm.Assigned()) return;
    QString Target;
    // InvoiceTransferred hands back the target through the pointer. When the invoice is already
    // transferred, message 118 is shown followed by that target, and the transfer window is not
    // opened.
    if (TTranferInvoiceForm::InvoiceTransferred(ID, &Target)) {
        ShowMessage(Message(AlreadyTransferredMessage) + Target);
        return;
    }
    TranferInvoiceForm->ShowTransfer(this, TTranferInvoiceForm::TMode::Transfer);
}

void TFormMain::UndoTranferInvoice1Click() {
    if (!TUserRights::checkuser(TRight::urTransferInvoice)) return;
    const QString ID = FieldText(*DATAForm->SKNQueryReservations, "ID");
    if (ID.isEmpty() || !TranferInvoiceForm.Assigned()) return;
    // Undo opens only when there is a transfer to undo. Otherwise nothing happens and, unlike the
    // transfer command, no message is shown.
    if (TTranferInvoiceForm::InvoiceTransferred(ID))
        TranferInvoiceForm->ShowTransfer(this, TTranferInvoiceForm::TMode::Undo);
}

// ---- The main window's availability command ---------------------------------------------------

namespace {

// A page's period controls and its "Availability" button, before the bar's closing stretch.
QToolButton* AddPeriodControls(TFormMain& Main, TToolBarPanel* Bar, const char* Picker,
                               TDatePicker*& PickerMember, const char* Spin, TSpinEdit*& SpinMember,
                               const char* ButtonName) {
    // The controls are parented to the bar's content widget, so they are deleted with it.
    QWidget* Content = Bar->Content();
    PickerMember = new TDatePicker(Content);
    PickerMember->setObjectName(QString::fromLatin1(Picker));
    PickerMember->SetDate(Date());
    SpinMember = new TSpinEdit(Content);
    SpinMember->setObjectName(QString::fromLatin1(Spin));
    // The picker starts at today and the spin at one night, within 0 to 365.
    SpinMember->setRange(0, 365);
    SpinMember->SetValue(1);
    auto* Button = new QToolButton(Content);
    Button->setObjectName(QString::fromLatin1(ButtonName));
    Button->setText(QStringLiteral("Availability"));
    Button->setAutoRaise(true);
    // On a narrow screen these give way before the page's own buttons do, so the window keeps
    // the width it had.
    for (QWidget* Part : {static_cast<QWidget*>(PickerMember), static_cast<QWidget*>(SpinMember),
                          static_cast<QWidget*>(Button)})
        Part->setMinimumWidth(1);
    // If the content has no box layout, the parts stay parented but are placed in no layout.
    if (auto* Row = qobject_cast<QBoxLayout*>(Content->layout())) {
        // The parts go just before the layout's last item. Example: with three buttons and the
        // stretch, count is 4, so the parts take indexes 3, 4 and 5 and the stretch moves to 6. An
        // empty layout gives 0.
        int At = std::max(0, Row->count() - 1);
        for (QWidget* Part : {static_cast<QWidget*>(PickerMember),
                              static_cast<QWidget*>(SpinMember), static_cast<QWidget*>(Button)})
            Row->insertWidget(At++, Part);
    }
    // Every page's button calls the same handler, which picks its controls by the active page, not
    // by which button was clicked.
    QObject::connect(Button, &QToolButton::clicked, &Main,
                     [&Main] { Main.AdvToolBarButton44Click(); });
    return Button;
}

}  // namespace

void TFormMain::CreateAvailabilityCommands() {
    // The booking sheet's bar comes from the pager member, the other two are looked up by object
    // name. A bar that is not found leaves its picker, spin and button members unset.
    if (SheetToolBarPager)
        AdvToolBarButton44 =
            AddPeriodControls(*this, SheetToolBarPager, "PlannerDatePicker5", PlannerDatePicker5,
                              "AdvSpinEdit2", AdvSpinEdit2, "AdvToolBarButton44");
    if (auto* Bar = findChild<TToolBarPanel*>(QStringLiteral("CalendarToolBar")))
        AdvToolBarButton48 = AddPeriodControls(*this, Bar, "PlannerDatePicker7", PlannerDatePicker7,
                                               "AdvSpinEdit3", AdvSpinEdit3, "AdvToolBarButton48");
    if (auto* Bar = findChild<TToolBarPanel*>(QStringLiteral("LayoutToolBar")))
        AdvToolBarButton59 = AddPeriodControls(*this, Bar, "PlannerDatePicker9", PlannerDatePicker9,
                                               "AdvSpinEdit1", AdvSpinEdit1, "AdvToolBarButton59");
}

void TFormMain::AdvToolBarButton44Click() {
    TDatePicker* Picker = nullptr;
    TSpinEdit* Nights = nullptr;
    // On any page other than these three, Picker stays null and the previous AvailabilityFrom and
    // AvailabilityTo are used again.
    switch (AdvOfficePager1->ActivePageIndex()) {
        case pgBookingSheet:
            Picker = PlannerDatePicker5;
            Nights = AdvSpinEdit2;
            break;
        case pgCalendarView:
            Picker = PlannerDatePicker7;
            Nights = AdvSpinEdit3;
            break;
        case pgLayoutView:
            Picker = PlannerDatePicker9;
            Nights = AdvSpinEdit1;
            break;
        default:
            break;
    }
    if (Picker && Nights) {
        // floor drops the time of day, so the period starts at midnight. Example: date D with 3
        // nights gives the period D to D+3.
        AvailabilityFrom = std::floor(Picker->Date());
        AvailabilityTo = AvailabilityFrom + std::max(0, Nights->Value());
    }
    TPriceRoomCheck& Check = PriceRoomCheck.Create();
    Check.ResetGrid(6);
    Check.ShowFor(this);
    // Free is the count ListAvailableRooms returns for the period; it ends the caption.
    const int Free =
        Check.ListAvailableRooms(AvailabilityFrom, AvailabilityTo, Message(38), Message(37));
    Check.RadioButton1->setChecked(true);
    // The caption joins messages 39, 40 and 41 around the two dates and the free count.
    Check.SetCaption(Message(39) + Message(40) + Q(DateToStr(AvailabilityFrom)) + " - " +
                     Q(DateToStr(AvailabilityTo)) + Message(41) + QString::number(Free));
    Check.AdvStringGrid2.Clear();
}

// ---- TFormMain ----

void TFormMain::CreateOccupancy(const QString& MyYear) {
    const int Year = OccupancyYear(MyYear);
    // Example: a leap year gives 366 days, so columns 0 to 366.
    const int Days = DaysInYear(Year);
    TWorkGrid& Grid = Form2.Create().AdvStringGrid2;
    const std::vector<TOccupancyRoom> Rooms = OccupancyRooms();
    const int Count = static_cast<int>(Rooms.size());
    // Row 0 holds the dates and column 0 the room numbers, hence the extra row and column.
    // Example: 40 rooms in a 365-day year give 41 rows by 366 columns.
    Grid.SetRowCount(Count + 1);
    Grid.SetColCount(Days + 1);
    Grid.Clear();
    const TDateTime First = EncodeDate(Year, 1, 1);
    // Column Day shows the date First + Day - 1, so column 1 is 1 January and the last column is
    // 31 December.
    for (int Day = 1; Day <= Days; ++Day)
        Grid.SetCells(Day, 0, ::DateText(DateTimeToQDate(First + Day - 1)));
    for (int Row = 1; Row <= Count; ++Row) {
        Grid.SetCells(0, Row, Rooms[static_cast<size_t>(Row - 1)].RoomNo);
        // Every room-night is preset to "0", so a night without a stay reads 0, while an occupied
        // night is overwritten below as rate:guest code.
        for (int Day = 1; Day <= Days; ++Day) Grid.SetCells(Day, Row, QStringLiteral("0"));
    }
    // The callback's row and day are used as grid coordinates exactly as they come, so they must
    // follow the same 1-based layout as above.
    ForEachOccupiedNight(Year, Rooms,
                         [&](int Row, int Day, const QString& Rate, const QString& GuestCode) {
                             Grid.SetCells(Day, Row, Rate + QLatin1Char(':') + GuestCode);
                         });
}

// ---- The program's wiring ----

void WireOccupancyStatistics(TFormMain& Main) {
    // Form2 is created here, at wiring time, before either hook dereferences it.
    Form2.Create();
    // The hook passes the year as text to both calls: the calendar grids are filled first, then
    // the daily occupancy is calculated.
    ReportHooks.CalculateDailyOccupancy = [](int Year) {
        const QString Text = QString::number(Year);
        Form2->FillCalendarGrids(Text);
        Form2->CalculateDailyOccupancy(Text);
    };
    // Main is captured by reference, so it must outlive any use of this hook. The year's grid is
    // rebuilt before CalculateOcc is called for the From to To range.
    ReportHooks.FillDailyOccTable = [&Main](int Year, TDateTime From, TDateTime To) {
        Main.CreateOccupancy(QString::number(Year));
        Form2->CalculateOcc(From, To);
    };
}
