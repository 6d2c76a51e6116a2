// The Info Center: messages about stays of the sheet's year that need the desk's attention
// (payments due after check-out, arrivals and departures overdue), each with a button that
// opens the stay and one that closes the message. The page's tab shows only while there are
// messages, their number as its badge.

#include <algorithm>

#include "app/frontdesk/reservation_dialog.h"
#include "app/hotel/data_module.h"
#include "app/hotel/sheet_statements.h"
#include "app/shell/main_window.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"
#include "platform/formats/formats.h"
#include "platform/os/format.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/grid.h"
#include "platform/ui/pagers.h"
#include "platform/ui/resources.h"

namespace {

// The grid's columns.
enum TMessageColumn : int {
    // The room and arrival columns are hidden; they carry the keys the Action button needs to find
    // the stay again.
    mcPicture = 0,
    mcDateTime = 1,
    mcText = 2,
    mcAction = 3,
    mcClose = 4,
    mcRoom = 5,
    mcArrival = 6,
    MessageColumnCount = 7
};

// Texts of the main window's translations.
constexpr int MsgPaymentsDue = 65;
constexpr int MsgIsRoom = 67;
// Message 67 opens the sentence, and 68 or 71 ends it after the room and dates.
constexpr int MsgNotArrived = 68;
constexpr int MsgNotDeparted = 71;
constexpr int MsgReservationNotFound = 80;

// The reservation dialog's invoice page.
constexpr int InvoicePage = 3;

// Compared with the clicked button's caption to choose what the Action opens.
const char* const ShowInvoiceCaption = "Show Invoice";
const char* const ViewReservationCaption = "View Reservation";

QString FieldText(TDataSet& Data, const char* Name) {
    return Q(Data.FieldByName(Name)->AsString());
}
bool IsTrue(TDataSet& Data, const char* Name) { return FieldText(Data, Name) == "True"; }

// Whether the grid shows no message (the header, and at most one blank row).
bool NoMessages(const TStringGrid& Grid) {
    // For example, RowCount 2 with an empty date cell in row 1 is only the kept blank row, so
    // there is no message.
    return Grid.RowCount() < 2 || (Grid.RowCount() == 2 && Grid.Cell(mcDateTime, 1).isEmpty());
}

}  // namespace

void TFormMain::WireInfoCenter() {
    TStringGrid& Grid = *AdvStringGridMessages;
    // A header and, while there is no message, the one blank row a grid keeps.
    Grid.SetColCount(MessageColumnCount);
    Grid.SetRowCount(2);
    Grid.SetFixedRows(1);
    Grid.SetFixedCols(0);
    // Message rows are 50 high so they can hold the 40-high Action button; the header row is 24.
    Grid.SetDefaultRowHeight(50);
    Grid.SetRowHeight(0, 24);
    Grid.SetRowSelect(true);
    const char* const Headers[] = {"", "Date & Time", "Message", "Action", "", "", ""};
    for (int Col = 0; Col < MessageColumnCount; ++Col)
        Grid.SetCell(Col, 0, QString::fromLatin1(Headers[Col]));
    Grid.HideColumn(mcRoom);
    Grid.HideColumn(mcArrival);
    Grid.OnGetAlignment = [this](int Col, int Row, THAlign& H, TVAlign& V) {
        AdvStringGridMessagesGetAlignment(Col, Row, H, V);
    };
    Grid.OnButtonClick = [this](int Col, int Row) { AdvStringGridMessagesButtonClick(Col, Row); };
}

void TFormMain::AdvStringGridMessagesGetAlignment(int ACol, int ARow, THAlign& HAlign,
                                                  TVAlign& VAlign) {
    (void)ARow;
    (void)VAlign;
    TStringGrid& Grid = *AdvStringGridMessages;
    // The message takes what the others leave (nothing in a very narrow window).
    const int Widths[] = {130, 200, std::max(Grid.width() - 580, 0), 200, 50};
    for (int Col = mcPicture; Col <= mcClose; ++Col)
        if (Grid.ColWidth(Col) != Widths[Col]) Grid.SetColWidth(Col, Widths[Col]);
    if (ACol == mcAction) HAlign = THAlign::Center;
}

void TFormMain::FillInfoCenter() {
    TStringGrid& Grid = *AdvStringGridMessages;
    // Removes the old rows' Action buttons before the grid shrinks to the header and one cleared
    // blank row.
    for (int Row = Grid.FixedRows(); Row < Grid.RowCount(); ++Row)
        Grid.RemoveCellButton(mcAction, Row);
    Grid.SetRowCount(Grid.FixedRows() + 1);
    for (int Col = 0; Col < Grid.ColCount(); ++Col) Grid.ClearCell(Col, Grid.FixedRows());

    // At most ten stays of the sheet's year, in the table's order.
    TSKNQuery& Stays = *DATAForm->SKNUniversal;
    OpenInfoCenterStays(Stays, SheetYear);
    // Read once, so every stay is measured against the same day.
    const TDateTime Today = Date();
    for (Stays.First(); !Stays.Eof(); Stays.Next()) {
        const QString Room = FieldText(Stays, "RoomNumber");
        const QString Arrival = FieldText(Stays, "ArrivalDate");
        const QString Departure = FieldText(Stays, "DepartureDate");
        const bool CheckedIn = IsTrue(Stays, "CheckedIn");
        const bool CheckedOut = IsTrue(Stays, "CheckedOut");
        const QString Span = Room + "  (" + Arrival + " - " + Departure;
        // The three tests exclude one another, so each stay gives at most one message. Payment due
        // needs CheckedIn and CheckedOut true, not arrived needs CheckedIn false, and not departed
        // needs CheckedIn true and CheckedOut false.
        if (Stays.FieldByName("Balance")->AsFloat() > 0 && CheckedIn && CheckedOut)
            AddInfoCenterMessage("PaymentDue", Message(MsgPaymentsDue) + Span + ")", Arrival, Room,
                                 ShowInvoiceCaption);
        // Strictly later than the arrival: a stay arriving today is not yet reported.
        if (Today > Stays.FieldByName("ArrivalDate")->AsDateTime() && !CheckedIn)
            AddInfoCenterMessage("question", Message(MsgIsRoom) + Span + Message(MsgNotArrived),
                                 Arrival, Room, ViewReservationCaption);
        if (Today > Stays.FieldByName("DepartureDate")->AsDateTime() && CheckedIn && !CheckedOut)
            AddInfoCenterMessage("question", Message(MsgIsRoom) + Span + Message(MsgNotDeparted),
                                 Arrival, Room, ViewReservationCaption);
    }
    Stays.Close();

    TPager& Pager = *AdvOfficePager1;
    if (NoMessages(Grid)) {
        Pager.SetTabVisible(pgInfoCenter, false);
    } else {
        // The badge is the number of rows under the header; 4 rows in all show 3.
        Pager.SetBadge(pgInfoCenter, QString::number(Grid.RowCount() - 1));
        Pager.SetTabVisible(pgInfoCenter, true);
    }
    // A hidden tab must not stay the shown page, so the pager goes back to PreviousPage.
    if (!Pager.TabVisible(pgInfoCenter) && Pager.ActivePageIndex() == pgInfoCenter)
        Pager.SetActivePageIndex(PreviousPage);
}

// Makes the tab visible at once; FillInfoCenter sets the badge after the last message.
void TFormMain::AddInfoCenterMessage(const QString& Kind, const QString& Text,
                                     const QString& ArrivalDate, const QString& RoomNumber,
                                     const QString& Caption) {
    (void)Kind;  // every kind of message looks the same
    TStringGrid& Grid = *AdvStringGridMessages;
    AdvOfficePager1->SetTabVisible(pgInfoCenter, true);
    // The first message fills the kept blank row instead of adding one below it; later ones append
    // a row.
    int Row = Grid.RowCount();
    if (Row == Grid.FixedRows() + 1 && Grid.Cell(mcDateTime, Row - 1).isEmpty())
        Row -= 1;  // the one blank row a grid keeps
    else
        Grid.SetRowCount(Row + 1);
    Grid.SetPicture(mcPicture, Row, NamedPicture("MyMsgBmp"), THAlign::Center);
    const TDateTime Now = ::Now();
    Grid.SetCell(mcDateTime, Row, Q(DateToStr(Now)) + " " + Q(TimeToStr(Now)));
    Grid.SetCell(mcText, Row, Text);
    TGridCellButton Action;
    Action.Caption = Caption;
    Action.Width = 180;
    Action.Height = 40;
    Grid.SetCellButton(mcAction, Row, Action);
    TGridCellButton Close;
    Close.Caption = "x";
    Close.Width = 20;
    Close.Height = 20;
    Close.HAlign = THAlign::Right;
    Close.VAlign = TVAlign::Top;
    Close.Bold = true;
    Close.FontColor = TColor(0xFF0000);
    Grid.SetCellButton(mcClose, Row, Close);
    // The keys are stored as the stay's own field texts, so OpenInfoCenterReservation can parse
    // the arrival back.
    Grid.SetCell(mcRoom, Row, RoomNumber);
    Grid.SetCell(mcArrival, Row, ArrivalDate);
    Grid.SortByColumn(mcDateTime, false);
}

void TFormMain::AdvStringGridMessagesButtonClick(int ACol, int ARow) {
    TStringGrid& Grid = *AdvStringGridMessages;
    if (ACol == mcAction) {
        // The button's caption, not the kind of message, chooses the page: Show Invoice opens the
        // dialog on its invoice page, and View Reservation opens the default page.
        const QString Caption = Grid.CellButton(mcAction, ARow).Caption;
        const QString Room = Grid.Cell(mcRoom, ARow);
        const QString Arrival = Grid.Cell(mcArrival, ARow);
        if (Caption == ShowInvoiceCaption)
            OpenInfoCenterReservation(Room, Arrival, InvoicePage);
        else if (Caption == ViewReservationCaption)
            OpenInfoCenterReservation(Room, Arrival);
        return;
    }
    if (ACol != mcClose) return;
    // When the last message is closed, the badge is cleared, the tab hidden and the pager returns
    // to PreviousPage; otherwise the badge drops by one.
    Grid.RemoveRow(ARow);
    TPager& Pager = *AdvOfficePager1;
    if (NoMessages(Grid)) {
        Pager.SetBadge(pgInfoCenter, QString());
        Pager.SetTabVisible(pgInfoCenter, false);
        Pager.SetActivePageIndex(PreviousPage);
    } else {
        Pager.SetBadge(pgInfoCenter, QString::number(Grid.RowCount() - 1));
    }
}

void TFormMain::OpenInfoCenterReservation(const QString& RoomNumber, const QString& ArrivalDate,
                                          int Page) {
    TSKNQuery& Stays = *DATAForm->SKNQueryReservations;
    TDateTime Arrival = 0;
    // The arrival text must parse as a date and name a stay in that room. If either fails, message
    // 80 is shown and nothing opens.
    bool Found = TryStrToDate(S(ArrivalDate), Arrival);
    if (Found) Found = OpenStayOfMessage(Stays, RoomNumber, Arrival);
    // The stay was moved or cancelled since the message was made.
    if (!Found) {
        ShowMessage(Message(MsgReservationNotFound));
        return;
    }
    if (NewReservation.Assigned())
        NewReservation->OpenReservation(this, FieldText(Stays, "ID"), Page);
}
