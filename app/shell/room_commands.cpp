// The main window's room commands on the booking sheet: Change Room (right 11), Split and
// Undo Split (right 12), Block and Unblock (right 13). Move and split act on the stay that
// arrives on the selected day in the selected room; a refused command opens nothing and
// changes nothing. Every statement binds its room, dates and IDs.

#include <QAction>
#include <QBoxLayout>
#include <QMenu>
#include <QToolButton>
#include <cmath>

#include "app/backoffice/user_rights.h"
#include "app/frontdesk/available_rooms.h"
#include "app/frontdesk/room_move_windows.h"
#include "app/hotel/data_module.h"
#include "app/hotel/hotel_state.h"
#include "app/hotel/sheet_statements.h"
#include "app/hotel/stay_commands.h"
#include "app/hotel/stay_values.h"
#include "app/shell/main_window.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/grid.h"
#include "platform/ui/pagers.h"

namespace {

// Every command here reopens this one shared query on its stay, so Text and DateField read
// whichever record it was last reopened on. They are meaningful only after
// OpenStayArrivingAtSelection has returned true.
TSKNQuery& Reservations() { return *DATAForm->SKNQueryReservations; }

QString Text(const char* Name) { return FieldText(Reservations(), Name); }

TDateTime DateField(const char* Name) { return FieldDay(Reservations(), Name); }

// Decodes the full date but keeps only the year, so SplitReservation1Click can compare a stay's
// arrival and departure years.
int YearOf(TDateTime Day) {
    int Year = 0, Month = 0, DayOfMonth = 0;
    DecodeDate(Day, Year, Month, DayOfMonth);
    return Year;
}

// True only for a non-fixed row and a column at or right of FirstDayCol, inside the grid. Column
// FirstDayCol is the first day of SheetYear.
bool DayCellSelected(const TStringGrid& Grid) {
    return Grid.Col() >= FirstDayCol && Grid.Row() >= Grid.FixedRows() &&
           Grid.Col() < Grid.ColCount() && Grid.Row() < Grid.RowCount();
}

// Reopens SKNQueryReservations on the stay (not cancelled) that arrives on the selected day in
// the selected row's room; tells IDS_479 and answers false when there is none.
bool OpenStayArrivingAtSelection(TFormMain& Main) {
    const TStringGrid& Grid = *Main.AdvStringGrid1;
    if (!DayCellSelected(Grid)) {
        ShowMessage(Main.Message(479));
        return false;
    }
    Main.daysToDate(Grid.Col() - FirstDayCol);
    // The room number comes from column 0 of the selected row. The day is counted from the first
    // day of SheetYear, so FirstDayCol + 31 gives the second month's first day. Only a stay
    // arriving on exactly that day is found, not one merely staying over it.
    if (OpenStayArrivingInRoom(Reservations(), Grid.Cell(0, Grid.Row()),
                               EncodeDate(SheetYear, 1, 1) + (Grid.Col() - FirstDayCol)))
        return true;
    ShowMessage(Main.Message(479));
    return false;
}

// Parented to Bar, so the bar's widget tree owns and deletes the button. The object name is kept
// in Latin-1 and the caption decoded from UTF-8.
QToolButton* ToolButton(QWidget* Bar, const char* Name, const char* Caption) {
    auto* Button = new QToolButton(Bar);
    Button->setObjectName(QString::fromLatin1(Name));
    Button->setText(QString::fromUtf8(Caption));
    return Button;
}

// addAction makes the action a child of Menu; the object name is set on it afterwards.
QAction* MenuItem(QMenu* Menu, const char* Name, const char* Caption) {
    QAction* Item = Menu->addAction(QString::fromUtf8(Caption));
    Item->setObjectName(QString::fromLatin1(Name));
    return Item;
}

}  // namespace

// The Split menu is built every time, because AdvGlowButton8Click and the sheet menu's split items
// depend on it. The tool bar buttons and the sheet menu connections are made only when their
// container exists.
void TFormMain::CreateRoomCommands() {
    SplitReservation = new QMenu(this);
    SplitReservation->setObjectName("SplitReservation");
    SplitReservation1 = MenuItem(SplitReservation, "SplitReservation1", "Split Reservation");
    UndoSplit1 = MenuItem(SplitReservation, "UndoSplit1", "Undo Split");
    connect(SplitReservation1, &QAction::triggered, this, [this] { SplitReservation1Click(); });
    connect(UndoSplit1, &QAction::triggered, this, [this] { UndoSplit1Click(); });
    if (SheetToolBarPager) {
        QWidget* Bar = SheetToolBarPager->Content();
        AdvGlowButton7 = ToolButton(Bar, "AdvGlowButton7", "Change Room");
        AdvGlowButton8 = ToolButton(Bar, "AdvGlowButton8", "Split");
        // After the reservation buttons, before the year buttons.
        if (auto* Layout = qobject_cast<QBoxLayout*>(Bar->layout())) {
            // When the Invoice button is null or not in the layout (indexOf gives -1), At is 0. If
            // Invoice sits at index 3, Change Room goes to 4 and Split to 5. This order holds only
            // if the reservation buttons were inserted first.
            const int At = AdvToolBarButton21 ? Layout->indexOf(AdvToolBarButton21) + 1 : 0;
            Layout->insertWidget(At, AdvGlowButton7);
            Layout->insertWidget(At + 1, AdvGlowButton8);
        }
        connect(AdvGlowButton7, &QToolButton::clicked, this, [this] { AdvGlowButton7Click(); });
        connect(AdvGlowButton8, &QToolButton::clicked, this, [this] { AdvGlowButton8Click(); });
    }
    if (PopupMenuSheet) {
        connect(ChangeRoom1, &QAction::triggered, this, [this] { ChangeRoom1Click(); });
        connect(SplitRoom1, &QAction::triggered, this, [this] { SplitRoom1Click(); });
        connect(UndoSplittRoom1, &QAction::triggered, this, [this] { UndoSplittRoom1Click(); });
        connect(BlockRoom1, &QAction::triggered, this, [this] { BlockRoom1Click(); });
        connect(UnblockRoom1, &QAction::triggered, this, [this] { UnblockRoom1Click(); });
    }
}

// ---- Move ------------------------------------------------------------------------------------

void TFormMain::AdvGlowButton7Click() {
    if (!TUserRights::checkuser(TRight::urChangeRoom)) return;
    if (!OpenStayArrivingAtSelection(*this)) return;
    // The move window is opened only once the query stands on the arriving stay.
    ChangeRoom->ShowMove(this);
}

void TFormMain::ChangeRoom1Click() { AdvGlowButton7Click(); }

// ---- Split -----------------------------------------------------------------------------------

void TFormMain::AdvGlowButton8Click() {
    // The button only pops the menu below its bottom-left corner. The rights check and the stay
    // lookup run in the chosen menu item.
    if (AdvGlowButton8)
        SplitReservation->popup(AdvGlowButton8->mapToGlobal(AdvGlowButton8->rect().bottomLeft()));
}

void TFormMain::SplitReservation1Click() {
    if (!TUserRights::checkuser(TRight::urSplitStay)) return;
    if (!OpenStayArrivingAtSelection(*this)) return;
    // A split date is a day of one sheet year.
    if (YearOf(DateField("ArrivalDate")) < YearOf(DateField("DepartureDate"))) {
        ShowMessage(Message(121));
        return;
    }
    // The field is compared as text, so any value other than "False", including an empty one,
    // refuses the split with message 122.
    if (Text("Splitted") != "False") {
        ShowMessage(Message(122));
        return;
    }
    SplittRoom->ShowSplit(this);
}

void TFormMain::UndoSplit1Click() {
    if (!TUserRights::checkuser(TRight::urSplitStay)) return;
    if (!OpenStayArrivingAtSelection(*this)) return;
    // Only the exact text "True" lets the undo go on.
    if (Text("Splitted") != "True") {
        ShowMessage(Message(126));
        return;
    }
    const TDateTime SplitFrom = DateField("SplittedFrom");
    const TDateTime Departure = DateField("DepartureDate");
    const QString RoomNo = Text("RoomNumber");
    // The second piece covers SplittedFrom up to departure. The original room must be listed as
    // free over those nights, or the undo is refused and names the room.
    AvailableRooms->CalculateEmtyRooms(SplitFrom, Departure);
    if (!AvailableRooms->ListedRooms().contains(RoomNo)) {
        ShowMessage(Message(123) + "\r\n" + Message(44) + RoomNo + Message(125));
        return;
    }
    // Captured before UndoStaySplit writes the stay, so the second piece's cells are cleared with
    // the room ID as it stood.
    const QString SecondRoomID = Text("SplittedTo");
    UndoStaySplit(Reservations());
    // The second piece's cells are cleared first, then the first piece's span from arrival to the
    // split date. Then the edited stays are drawn again and the occupancy rows recomputed.
    ClearSheetStayCell(SecondRoomID, SplitFrom, Departure);
    ClearSheetStayCell(Text("RoomID"), DateField("ArrivalDate"), SplitFrom);
    EditReservations_GDI_Plus();
    CalculateSheetOccLevels();
}

void TFormMain::SplitRoom1Click() { SplitReservation1Click(); }

void TFormMain::UndoSplittRoom1Click() { UndoSplit1Click(); }

// ---- Block -----------------------------------------------------------------------------------

void TFormMain::BlockRoom1Click() {
    if (!TUserRights::checkuser(TRight::urBlockRoom)) return;
    const TStringGrid& Grid = *AdvStringGrid1;
    // Blocking starts on the selected day, or today when no day cell is selected.
    const TDateTime From =
        DayCellSelected(Grid) ? EncodeDate(SheetYear, 1, 1) + (Grid.Col() - FirstDayCol) : Date();
    BlockedRoom->ShowBlock(this, From);
}

void TFormMain::UnblockRoom1Click() {
    if (!TUserRights::checkuser(TRight::urBlockRoom)) return;
    // Unblocking goes through Edit. That path also needs the edit right and a stay arriving on the
    // selected cell, and EditStay offers the unblock when the dialog reports a room block.
    EditReservation1Click();
}
