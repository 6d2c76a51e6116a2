// The booking sheet under the mouse: the click that makes a stay the current reservation, the
// menus of a right click, a new stay dragged over free nights, a stay lengthened or shortened
// by dragging its right end, the wheel, the year buttons, the lock, the legend's dock button,
// the tool bar pager and the status bar's picture panels.
// Every statement binds its dates, rooms and IDs. Resizing a stay saves it, so it asks the
// edit right first, as the double click does; a refused resize puts the selection back on the
// stay's stored nights.

#include <QAction>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QMenu>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

#include "app/backoffice/user_rights.h"
#include "app/hotel/data_module.h"
#include "app/hotel/reservation_dialog_state.h"
#include "app/hotel/sheet_statements.h"
#include "app/hotel/yes_no.h"
#include "app/shell/main_window.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"
#include "platform/os/format.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/pagers.h"
#include "platform/ui/resources.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/timers.h"
#include "platform/ui/tool_icons.h"

namespace {

constexpr int SheetFixedRows = 3;
// The status bar's pictures, by index: panel 6 shows 0 while locked and 1 while unlocked.
enum TStatusPicture : int { spLocked = 0, spUnlocked = 1, spLegend = 2, spZoom = 3 };

QString FieldText(TDataSet& Data, const char* Name) {
    return Q(Data.FieldByName(Name)->AsString());
}
bool FieldYes(TDataSet& Data, const char* Name) {
    return StrToBool(Data.FieldByName(Name)->AsString());
}
TDateTime FieldDate(TDataSet& Data, const char* Name) {
    TField* Field = Data.FieldByName(Name);
    return Field->IsNull() ? 0 : std::floor(Field->AsDateTime());
}

bool IsRoomDayCell(const TStringGrid& Grid, int Col, int Row) {
    return Col >= FirstDayCol && Row >= SheetFixedRows && Col < Grid.ColCount() &&
           Row < Grid.RowCount();
}

bool SheetPageShown(const TFormMain& Main) {
    return Main.AdvOfficePager1 && Main.AdvOfficePager1->ActivePageIndex() == pgBookingSheet;
}

// Whether the stay Stay stands on may be resized in Row on an unlocked sheet: not a group
// member, not a room block, and for a split stay only in its second room.
bool StayResizable(TFormMain& Main, TDataSet& Stay, int Row) {
    if (FieldYes(Stay, "Splitted") && FieldText(Stay, "SplittedTo") != Main.RowRoomID(Row))
        return false;
    return FieldText(Stay, "GroupID").isEmpty() && !FieldYes(Stay, "Blocked");
}

// Runs Handler on the watched objects' wheel events; it answers whether it took the event.
class TWheelWatcher : public QObject {
public:
    TWheelWatcher(QObject* Parent, std::function<bool(QWheelEvent&)> Handler)
        : QObject(Parent), FHandler(std::move(Handler)) {}

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() == QEvent::Wheel) return FHandler(*static_cast<QWheelEvent*>(Event));
        return QObject::eventFilter(Watched, Event);
    }

private:
    std::function<bool(QWheelEvent&)> FHandler;
};

QAction* NamedAction(QMenu* Menu, const char* Name, const char* Caption) {
    QAction* Action = Menu->addAction(QString::fromUtf8(Caption));
    Action->setObjectName(QString::fromLatin1(Name));
    return Action;
}

QToolButton* NamedToolButton(QWidget* Parent, const char* Name, const QString& Caption) {
    auto* Button = new QToolButton(Parent);
    Button->setObjectName(QString::fromLatin1(Name));
    Button->setText(Caption);
    return Button;
}

}  // namespace

void TFormMain::CreateSheetInteraction() {
    TStringGrid& Grid = *AdvStringGrid1;

    PopupMenuSheet = new QMenu(this);
    PopupMenuSheet->setObjectName("PopupMenuSheet");
    NewReservation1 = NamedAction(PopupMenuSheet, "NewReservation1", "New Reservation");
    EditReservation1 = NamedAction(PopupMenuSheet, "EditReservation1", "Edit Reservation");
    CancelReservation1 = NamedAction(PopupMenuSheet, "CancelReservation1", "Cancel Reservation");
    PopupMenuSheet->addSeparator();
    GuestCheckIn1 = NamedAction(PopupMenuSheet, "GuestCheckIn1", "Check in");
    GuestCheckOut1 = NamedAction(PopupMenuSheet, "GuestCheckOut1", "Check out");
    PopupMenuSheet->addSeparator();
    ChangeRoom1 = NamedAction(PopupMenuSheet, "ChangeRoom1", "Change Room");
    SplitRoom1 = NamedAction(PopupMenuSheet, "SplitRoom1", "Split Room");
    UndoSplittRoom1 = NamedAction(PopupMenuSheet, "UndoSplittRoom1", "Undo Split Room");
    BlockRoom1 = NamedAction(PopupMenuSheet, "BlockRoom1", "Block Room");
    UnblockRoom1 = NamedAction(PopupMenuSheet, "UnblockRoom1", "Unblock Room");
    PopupMenuSheet->addSeparator();
    GuestHistory1 = NamedAction(PopupMenuSheet, "GuestHistory1", "Guest History");
    ShowInvoice1 = NamedAction(PopupMenuSheet, "ShowInvoice1", "Show Invoice");

    PopupMenuOccupancy = new QMenu(this);
    PopupMenuOccupancy->setObjectName("PopupMenuOccupancy");
    PopupMenuOccupancy->addAction(ShowOccupancyLevels);
    PopupMenuOccupancy->addAction(ShowAvailableRooms);

    PopupMenuRoomStatus = new QMenu(this);
    PopupMenuRoomStatus->setObjectName("PopupMenuRoomStatus");
    RoomClean1 = NamedAction(PopupMenuRoomStatus, "RoomClean1", "Room Clean");
    RoomDirty1 = NamedAction(PopupMenuRoomStatus, "RoomDirty1", "Room Dirty");
    SetallRoomstoClean1 =
        NamedAction(PopupMenuRoomStatus, "SetallRoomstoClean1", "All Rooms are Clean");

    Grid.OnClick = [this] { AdvStringGrid1Click(); };
    Grid.OnClickCell = [this](int Col, int Row) { AdvStringGrid1ClickCell(Col, Row); };
    Grid.OnDblClickCell = [this](int Col, int Row) { AdvStringGrid1DblClickCell(Col, Row); };
    Grid.OnRightClickCell = [this](int Col, int Row) { AdvStringGrid1RightClickCell(Col, Row); };
    Grid.OnMouseDown = [this](Qt::MouseButton Button, Qt::KeyboardModifiers, int X, int Y) {
        AdvStringGrid1MouseDown(Button, X, Y);
    };
    Grid.OnMouseMove = [this](Qt::MouseButtons Buttons, Qt::KeyboardModifiers, int X, int Y) {
        AdvStringGrid1MouseMove(Buttons, X, Y);
    };
    Grid.OnMouseUp = [this](Qt::MouseButton Button, Qt::KeyboardModifiers, int X, int Y) {
        AdvStringGrid1MouseUp(Button, X, Y);
    };
    Grid.OnSelectionResize = [this](const TGridRect& Old, const TGridRect& New) {
        AdvStringGrid1SelectionResize(Old, New);
    };
    Grid.SetSelectionResizer(false);
    Grid.viewport()->installEventFilter(new TWheelWatcher(this, [this](QWheelEvent& Event) {
        bool Handled = false;
        FormMouseWheel(Event.angleDelta().y(), Handled);
        return Handled;
    }));

    CreateZoomPanel();

    // The year buttons on the sheet's tool bar.
    if (SheetToolBarPager) {
        QWidget* Bar = SheetToolBarPager->Content();
        PrevYearButton = NamedToolButton(Bar, "PrevYearButton", "Prev Year");
        NextYearButton = NamedToolButton(Bar, "NextYearButton", "Next Year");
        ThisMonthButton = NamedToolButton(Bar, "ThisMonthButton", "This Month");
        QLayout* Layout = Bar->layout() ? Bar->layout() : new QHBoxLayout(Bar);
        Layout->addWidget(PrevYearButton);
        Layout->addWidget(NextYearButton);
        Layout->addWidget(ThisMonthButton);
        if (auto* Box = qobject_cast<QBoxLayout*>(Layout)) Box->addStretch(1);
        connect(PrevYearButton, &QToolButton::clicked, this, [this] { PrevYearClick(); });
        connect(NextYearButton, &QToolButton::clicked, this, [this] { NextYearClick(); });
        connect(ThisMonthButton, &QToolButton::clicked, this, [this] { ThisMonthClick(); });
        SheetToolBarPager->OnExpand = [this] { SheetToolBarPagerExpand(); };
        SheetToolBarPager->OnCollapse = [this] { SheetToolBarPagerCollapse(); };
    }

    // The legend's dock and close buttons.
    if (legendPanel) {
        LegendCloseButton = NamedToolButton(legendPanel, "LegendCloseButton", "");
        LegendCloseButton->setIcon(ToolIcon(TToolIcon::Close));
        LegendCloseButton->setAutoRaise(true);
        if (auto* Layout = qobject_cast<QBoxLayout*>(legendPanel->layout()))
            Layout->insertWidget(0, LegendCloseButton, 0, Qt::AlignRight);
        connect(LegendCloseButton, &QToolButton::clicked, legendPanel, &QWidget::hide);
    }
    if (LegendDockButton)
        connect(LegendDockButton, &QToolButton::clicked, this, [this] { LegendDockButtonClick(); });

    // The status bar's picture buttons: the legend, the zoom panel and the lock (locked at
    // start).
    if (AdvOfficeStatusBar1) {
        AdvOfficeStatusBar1->SetImages({NamedPicture("locked"), NamedPicture("unlocked"),
                                        NamedPicture("legend"), NamedPicture("zoom")});
        AdvOfficeStatusBar1->SetPanelImage(4, spLegend);
        AdvOfficeStatusBar1->SetPanelImage(5, spZoom);
        AdvOfficeStatusBar1->SetPanelImage(6, spLocked);
        AdvOfficeStatusBar1->OnPanelClick = [this](int Panel) {
            AdvOfficeStatusBar1PanelClick(Panel);
        };
    }
}

void TFormMain::StoreConfig(const char* Key, const QString& Value) {
    TSKNQuery& Config = *DATAForm->SKNQueryConfig;
    Config.Edit();
    Config.FieldByName(Key)->SetAsString(S(Value));
    Config.Post();
}

// ---- The stay of the selection ---------------------------------------------------------------

void TFormMain::OpenSelectedStay(int Row, bool WithGuest) {
    TStringGrid& Grid = *AdvStringGrid1;
    const TDateTime First = ColumnDate(Grid.Col());
    const TDateTime After = First + Grid.SelectedColCount();
    daysToDate(Grid.Col() - FirstDayCol);
    ::OpenSelectedStay(*DATAForm->SKNQueryReservations,
                       {First, After, Grid.Cell(0, Row), RowRoomID(Row)}, WithGuest);
}

// ---- Selecting a stay ----------------------------------------------------------------------

void TFormMain::AdvStringGrid1Click() {
    if (ResizeSheetPanel && !ResizeSheetPanel->isHidden()) {
        ResizeSheetPanel->hide();
        Timer1->Stop();
    }
}

void TFormMain::AdvStringGrid1ClickCell(int ACol, int ARow) {
    TStringGrid& Grid = *AdvStringGrid1;
    if (!IsRoomDayCell(Grid, ACol, ARow)) return;
    OpenSelectedStay(ARow, true);
    TSKNQuery& Stay = *DATAForm->SKNQueryReservations;
    const bool OnSheet = SheetPageShown(*this);
    if (Stay.IsEmpty()) {
        AdvOfficeStatusBar1->SetPanelText(2, QString());
        if (OnSheet && !SheetLocked) Grid.SetSelectionResizer(false);
        return;
    }
    if (OnSheet) Grid.SetSelectionResizer(!SheetLocked && StayResizable(*this, Stay, ARow));
    if (FieldYes(Stay, "Blocked")) {
        AdvOfficeStatusBar1->SetPanelText(2, Message("IDS_1560"));
        return;
    }
    AdvOfficeStatusBar1->SetPanelText(
        2, FieldText(Stay, "LastName") + " " + FieldText(Stay, "FirstName") + Message("IDS_0") +
               Q(DateToStr(FieldDate(Stay, "ArrivalDate"))) + Message("IDS_1") +
               Q(DateToStr(FieldDate(Stay, "DepartureDate"))));
}

void TFormMain::AdvStringGrid1DblClickCell(int ACol, int ARow) {
    if (!IsRoomDayCell(*AdvStringGrid1, ACol, ARow)) return;
    if (!TUserRights::checkuser(TRight::urEditReservation)) return;
    AdvStringGrid1->SetRangeSelect(false);
    if (OnEditReservation) OnEditReservation();
}

// ---- The menus of a right click --------------------------------------------------------------

void TFormMain::AdvStringGrid1RightClickCell(int ACol, int ARow) {
    TStringGrid& Grid = *AdvStringGrid1;
    PopupRow = ARow;
    if (!IsRoomDayCell(Grid, ACol, ARow)) {
        Grid.SetPopupMenu(nullptr);
        if ((ARow == 1 || ARow == 2) && ACol >= FirstDayCol)
            Grid.SetPopupMenu(PopupMenuOccupancy);
        else if (ACol < FirstDayCol && ARow >= SheetFixedRows)
            Grid.SetPopupMenu(PopupMenuRoomStatus);
        return;
    }
    Grid.SetCurrentCell(ACol, ARow);
    AdvStringGrid1ClickCell(Grid.Col(), ARow);
    Grid.SetPopupMenu(PopupMenuSheet);
    OpenSelectedStay(ARow, false);
    TSKNQuery& Stay = *DATAForm->SKNQueryReservations;

    const bool Found = !Stay.IsEmpty();
    BlockRoom1->setEnabled(true);
    for (QAction* Item : {EditReservation1, CancelReservation1, ChangeRoom1, SplitRoom1,
                          GuestHistory1, ShowInvoice1, GuestCheckIn1, GuestCheckOut1})
        Item->setEnabled(Found);
    UndoSplittRoom1->setEnabled(false);
    UnblockRoom1->setEnabled(false);
    // The captions say the state of the stay shown last, so they start plain at every click.
    GuestCheckIn1->setText(Message("IDS_2").trimmed());
    GuestCheckOut1->setText(Message("IDS_4").trimmed());
    if (!Found) {
        NewReservation1->setEnabled(true);
        return;
    }
    if (!FieldYes(Stay, "CheckedIn")) {
        GuestCheckOut1->setEnabled(false);
    } else {
        GuestCheckIn1->setText(Message("IDS_2") + "\t" + Message("IDS_3"));
        if (FieldYes(Stay, "CheckedOut")) {
            GuestCheckIn1->setEnabled(false);
            GuestCheckOut1->setText(Message("IDS_4") + "\t" + Message("IDS_5"));
        }
    }
    if (FieldYes(Stay, "Splitted")) {
        SplitRoom1->setEnabled(false);
        UndoSplittRoom1->setEnabled(true);
    }
    if (FieldYes(Stay, "Blocked")) {
        for (QAction* Item : {CancelReservation1, EditReservation1, SplitRoom1, GuestHistory1,
                              ShowInvoice1, GuestCheckIn1, BlockRoom1})
            Item->setEnabled(false);
        UnblockRoom1->setEnabled(true);
    }
}

// ---- A new stay dragged over free nights -----------------------------------------------------

void TFormMain::AdvStringGrid1MouseDown(Qt::MouseButton Button, int X, int Y) {
    TStringGrid& Grid = *AdvStringGrid1;
    if (Button != Qt::LeftButton) return;
    // A press on the selection's right end resizes the stay: it starts no new one.
    SheetDownCol = SheetDownRow = -1;
    int Col = -1, Row = -1;
    if (Grid.ResizingSelection() || !Grid.MouseToCell(QPoint(X, Y), Col, Row) ||
        !IsRoomDayCell(Grid, Col, Row))
        return;
    SheetDownCol = Col;
    SheetDownRow = Row;
    Grid.SetRangeSelect(true);
}

void TFormMain::AdvStringGrid1MouseMove(Qt::MouseButtons Buttons, int X, int Y) {
    TStringGrid& Grid = *AdvStringGrid1;
    int Col = -1, Row = -1;
    if (!Grid.MouseToCell(QPoint(X, Y), Col, Row) || !IsRoomDayCell(Grid, Col, Row)) return;
    SheetMouseCol = Col;
    SheetMouseRow = Row;
    if ((Buttons & Qt::LeftButton) && SheetDownRow >= 0)
        Grid.SetShowSelection(Grid.SelectedColCount() > 1 && Row == SheetDownRow &&
                              Col > SheetDownCol && Grid.Cell(Col, Row).isEmpty());
}

void TFormMain::AdvStringGrid1MouseUp(Qt::MouseButton Button, int X, int Y) {
    TStringGrid& Grid = *AdvStringGrid1;
    int Col = -1, Row = -1;
    const bool OnDayCell =
        Grid.MouseToCell(QPoint(X, Y), Col, Row) && IsRoomDayCell(Grid, Col, Row);
    // Only a press on a day cell starts a drag (a resize of a stay is over by now).
    const bool Dragged = Button == Qt::LeftButton && SheetDownRow >= 0;
    if (Dragged && OnDayCell && Grid.SelectedColCount() > 1 && SheetDownCol < Col) {
        const QString RoomID = RowRoomID(Row);
        if (SheetNightsTaken(*DATAForm->SKNUniversal5, ColumnDate(SheetDownCol), ColumnDate(Col),
                             RoomID)) {
            Grid.SetShowSelection(false);
            return;
        }
        if (Row == SheetDownRow && Grid.Cell(Col, Row).isEmpty()) {
            SheetRow = Row;
            SheetCol = Grid.Col();
            const int Nights = Grid.SelectedColCount();
            Grid.MergeCells(SheetCol, Row, Nights, 1);
            // The dialog's own errors while it is filled leave it as far as it got.
            try {
                TSKNQuery& Room = *DATAForm->SKNUniversal;
                OpenRoomOfDraggedRow(Room, Row - SheetFixedRows + 1);
                TSheetNewStay NewStay;
                NewStay.Row = Row;
                NewStay.RoomID = FieldText(Room, "ID");
                NewStay.RoomNo = FieldText(Room, "RoomNo");
                NewStay.Description = FieldText(Room, "Description");
                NewStay.DefaultTax = FieldText(Room, "DefaultTax");
                NewStay.DefaultTaxCode = FieldText(Room, "DefaultTaxCode");
                NewStay.Arrival = ColumnDate(SheetCol);
                NewStay.Nights = Nights;
                daysToDate(SheetCol - FirstDayCol);
                if (OnNewReservationFromSheet) OnNewReservationFromSheet(NewStay);
                NewFromSheetSelection = true;
                TSKNQuery& Reservations = *DATAForm->SKNQueryReservations;
                if (Reservations.State() == TDataSetState::dsInsert ||
                    Reservations.State() == TDataSetState::dsEdit)
                    Reservations.FieldByName("RoomID")->SetAsString(S(NewStay.RoomID));
            } catch (const std::exception&) {
            }
        }
    }
    Grid.SetRangeSelect(false);
    Grid.SetShowSelection(true);
    if (Dragged && OnDayCell) Grid.SetCol(Col);
    DATAForm->SKNUniversal->Close();
    if (Grid.SelectedRowCount() > 1) Grid.SetShowSelection(false);
}

// ---- A stay resized by its right end ---------------------------------------------------------

void TFormMain::AdvStringGrid1SelectionResize(const TGridRect& Old, const TGridRect& New) {
    TStringGrid& Grid = *AdvStringGrid1;
    TDATAForm& Data = *DATAForm;
    TSKNQuery& Stay = *Data.SKNQueryReservations;
    // A resize that is not carried out leaves the stay on its stored nights.
    auto PutBack = [&] { Grid.SetSelection(Old); };
    if (!SheetPageShown(*this) || SheetLocked || !Stay.Active() || Stay.IsEmpty()) {
        PutBack();
        return;
    }
    if (!TUserRights::checkuser(TRight::urEditReservation)) {
        PutBack();
        return;
    }
    IsNewReservation = false;
    const QString ID = FieldText(Stay, "ID");
    if (FieldText(Stay, "GroupID").isEmpty()) ReservationID = ID;
    if (FieldYes(Stay, "Splitted")) {
        ShowMessage(Message("IDS_654"));
        PutBack();
        return;
    }
    const QString GuestCode = FieldText(Stay, "GuestCode");
    OpenStayOfID(Stay, ID.toInt());
    OpenGuestOfStay(*Data.SKNQueryEDITCustomer, GuestCode);
    Grid.SetShowSelection(true);
    // The new departure is the day after the new last night. The grid keeps at least the first
    // night selected, so the stay keeps at least one night however far left the end is dragged.
    TSheetResizedStay Resized;
    Resized.ID = ID;
    Resized.Arrival = FieldDate(Stay, "ArrivalDate");
    Resized.Departure = ColumnDate(New.Right + 1);
    Resized.Nights = static_cast<int>(Resized.Departure - Resized.Arrival);
    daysToDate(New.Right + 1 - FirstDayCol);
    SelectionResizeMode = true;
    try {
        if (OnSaveResizedReservation) OnSaveResizedReservation(Resized);
    } catch (const std::exception& Error) {
        ShowMessage(Q(ExceptionDisplayText(Error)));
    }
    Grid.SetCol(Old.Right);
    SelectionResizeMode = false;
}

// ---- The wheel, the year buttons, the lock, the legend and the tool bar ----------------------

void TFormMain::FormMouseWheel(int WheelDelta, bool& Handled) {
    if (WheelDelta == 0 ||
        Q(DATAForm->SKNQueryConfig->FieldByName("Screen.MouseWheel")->AsString()) != "0")
        return;
    Handled = true;
    AdvStringGrid1->SetLeftCol(AdvStringGrid1->LeftCol() + (WheelDelta < 0 ? 1 : -1));
}

namespace {

// Builds and draws the sheet of SheetYear, scrolls LeadingCol to the front, selects a month
// tab and recounts the occupancy row.
void ShowSheetYear(TFormMain& Main, int LeadingCol, int Tab) {
    Main.CreateSheet();
    Main.InsertReservations_GDI_Plus();
    Main.AdvStringGrid1->ScrollToColumnLeading(LeadingCol);
    Main.TabControl1->setCurrentIndex(Tab);
    Main.CalculateSheetOccLevels();
}

// The index of today's day of the year (1 for 1 January), which as a leading column puts
// today third among the day columns in view.
int TodayLeadingColumn() {
    const TDateTime Today = Date();
    int Year = 0, Month = 0, Day = 0;
    DecodeDate(Today, Year, Month, Day);
    return static_cast<int>(std::floor(Today) - EncodeDate(Year, 1, 1)) + 1;
}

}  // namespace

void TFormMain::PrevYearClick() {
    --SheetYear;
    ShowSheetYear(*this, FirstDayCol, 1);
}

void TFormMain::NextYearClick() {
    ++SheetYear;
    ShowSheetYear(*this, FirstDayCol, 1);
}

void TFormMain::ThisMonthClick() {
    int Year = 0, Month = 0, Day = 0;
    DecodeDate(Date(), Year, Month, Day);
    if (SheetYear == Year) {
        AdvStringGrid1->ScrollToColumnLeading(TodayLeadingColumn());
        TabControl1->setCurrentIndex(CurrentMonth);
        return;
    }
    SheetYear = static_cast<uint16_t>(Year);
    CurrentMonth = static_cast<uint16_t>(Month);
    ShowSheetYear(*this, TodayLeadingColumn(), CurrentMonth);
}

void TFormMain::AdvOfficeStatusBar1PanelClick(int Panel) {
    const int Page = AdvOfficePager1->ActivePageIndex();
    if (Page == pgBookingSheet && Panel == 4) legendPanel->setVisible(legendPanel->isHidden());
    if (Page == pgBookingSheet && Panel == 5) {
        if (!ResizeSheetPanel->isHidden()) {
            ResizeSheetPanel->hide();
        } else {
            ShowZoomPanel();
        }
    }
    if (Panel != 6 || (Page != pgBookingSheet && Page != pgLayoutView)) return;
    SheetLocked = !SheetLocked;
    AdvOfficeStatusBar1->SetPanelImage(6, SheetLocked ? spLocked : spUnlocked);
    AdvOfficeStatusBar1->SetPanelDark(6, !SheetLocked);
    AdvStringGrid1->SetRowSizing(!SheetLocked);
    if (Page != pgBookingSheet) return;
    // Unlocked, the stay selected last may be resized when the rules of a click allow it.
    TSKNQuery& Stay = *DATAForm->SKNQueryReservations;
    AdvStringGrid1->SetSelectionResizer(
        !SheetLocked && Stay.Active() && !Stay.IsEmpty() &&
        IsRoomDayCell(*AdvStringGrid1, AdvStringGrid1->Col(), AdvStringGrid1->Row()) &&
        StayResizable(*this, Stay, AdvStringGrid1->Row()));
}

void TFormMain::LegendDockButtonClick() {
    const bool WasShown =
        Q(DATAForm->SKNQueryConfig->FieldByName("Main.Legend")->AsString()) == "True";
    StoreConfig("Main.Legend", WasShown ? "False" : "True");
    LegendDockButton->setCheckable(!WasShown);
    LegendDockButton->setChecked(!WasShown);
}

void TFormMain::SheetToolBarPagerExpand() { StoreConfig("Main.ShowSheetToolBar", "True"); }

void TFormMain::SheetToolBarPagerCollapse() { StoreConfig("Main.ShowSheetToolBar", "False"); }
