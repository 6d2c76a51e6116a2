// The Arrivals and Departures pages. Each row keeps its stay's ID in a hidden column, so a
// double click opens exactly that stay (one guest may hold two rooms for the same dates).

#include "app/shell/arrivals_departures.h"

#include <QPainter>
#include <cmath>

#include "app/frontdesk/reservation_dialog.h"
#include "app/hotel/data_module.h"
#include "app/hotel/data_module_sql.h"
#include "app/hotel/sheet_statements.h"
#include "app/hotel/stay_account.h"
#include "app/shell/main_window.h"
#include "engine/components/query.h"
#include "platform/db/fields.h"
#include "platform/formats/formats.h"
#include "platform/os/format.h"
#include "platform/ui/controls.h"
#include "platform/ui/grid.h"
#include "platform/ui/pagers.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/translation.h"

namespace {

// The grids' columns; the last two are hidden.
enum TStayColumn : int {
    scGuestCode = 1,
    scArrival = 5,
    scDeparture = 6,
    scRoom = 7,
    scGuarantee = 8,
    scTotal = 9,
    scBalance = 10,
    scRequirements = 11,
    scID = 12,
    scColor = 13,
    StayColumnCount = 14
};

const char* const Headers[StayColumnCount] = {
    "",     "Guest Code", "Company", "First Name", "Last Name",    "Arrival", "Departure",
    "Room", "Guarantee",  "Total",   "Balance",    "Requirements", "ID",      "Color"};
// The heads of columns 1 to 11 are the main window's messages IDS_1561 to IDS_1571.
constexpr int FirstHeaderMessage = 1560;
const int Widths[] = {0, 100, 130, 130, 130, 100, 100, 80, 110, 80, 80, 250};
constexpr int ColorBoxWidth = 20;

// Texts of the main window's translations.
const char* const TotalArrivalsKey = "IDS_114";
const char* const TotalDeparturesKey = "IDS_115";

// Which list a grid shows.
enum class TMovement { Arrivals, Departures };

QString FieldText(TDataSet& Data, const char* Name) {
    return Q(Data.FieldByName(Name)->AsString());
}

// The room number of the room with this ID (a split stay's second room), or "".
QString RoomOfID(const QString& RoomID) {
    int32_t ID = 0;
    if (!TryStrToInt(S(RoomID), ID)) return {};
    return RoomNumberOfID(*DATAForm->SKNUniversal, ID);
}

// Appends the row of the current record of Stays, listed in Room.
void AppendStay(TStringGrid& Grid, TSKNQuery& Stays, const QString& Room) {
    int Row = Grid.RowCount() - 1;
    if (!Grid.Cell(scID, Row).isEmpty()) Grid.SetRowCount(++Row + 1);
    const QString ID = FieldText(Stays, "StayID");
    const QString GuestCode = FieldText(Stays, "StayGuestCode");
    const char* const Names[] = {"CompName", "FirstName", "LastName", "ArrivalDate",
                                 "DepartureDate"};
    Grid.SetCell(scGuestCode, Row, GuestCode);
    for (int Col = 2; Col <= scDeparture; ++Col)
        Grid.SetCell(Col, Row, FieldText(Stays, Names[Col - 2]));
    Grid.SetCell(scRoom, Row, Room);
    Grid.SetCell(scGuarantee, Row, FieldText(Stays, "Gurantee"));
    Grid.SetCell(scColor, Row, FieldText(Stays, "CustomColor"));
    Grid.SetCell(scID, Row, ID);

    // The stay's whole account: a group head's holds the rooms of its members and the payments
    // made for them.
    int32_t StayID = 0;
    const TStayAccount Account = TryStrToInt(S(ID), StayID)
                                     ? ReadStayAccount(*DATAForm->SKNUniversal, StayID)
                                     : TStayAccount();
    Grid.SetCell(scTotal, Row, Q(AccountFigureText(Account.Total)));
    Grid.SetCell(scBalance, Row, Q(AccountFigureText(Account.Balance)));
}

TStringGrid& GridOf(TFormMain& Main, TMovement Kind) {
    return Kind == TMovement::Arrivals ? *Main.AdvStringGridArrivals
                                       : *Main.AdvStringGridDepartures;
}

void FillList(TFormMain& Main, TMovement Kind) {
    const bool Arrivals = Kind == TMovement::Arrivals;
    TDatePicker& Picker = Arrivals ? *Main.PlannerDatePicker1 : *Main.PlannerDatePicker2;
    TStringGrid& Grid = GridOf(Main, Kind);
    TSKNQuery& Stays = Arrivals ? *DATAForm->SKNQueryArrivals : *DATAForm->SKNQueryDepartures;
    const TDateTime Day = std::floor(Picker.Date());

    DATAForm->RefreshQueries();
    for (int Row = Grid.FixedRows(); Row < Grid.RowCount(); ++Row)
        for (int Col = 0; Col < Grid.ColCount(); ++Col) Grid.ClearCell(Col, Row);
    // The header and, while nothing is listed, the one blank row a grid keeps.
    Grid.SetRowCount(Grid.FixedRows() + 1);

    // The stays beginning (ending) on the day: a split stay ends in its second room.
    OpenMovementList(Stays, Arrivals ? TMovementDay::Arrival : TMovementDay::Departure, Day);
    for (Stays.First(); !Stays.Eof(); Stays.Next()) {
        const QString SplittedTo = FieldText(Stays, "SplittedTo");
        AppendStay(Grid, Stays,
                   Arrivals || SplittedTo.isEmpty() ? FieldText(Stays, "RoomNumber")
                                                    : RoomOfID(SplittedTo));
    }
    // The split stays changing rooms that day: they arrive in the second room and leave the
    // first.
    OpenMovementList(Stays, TMovementDay::SplitDay, Day);
    for (Stays.First(); !Stays.Eof(); Stays.Next())
        AppendStay(
            Grid, Stays,
            Arrivals ? RoomOfID(FieldText(Stays, "SplittedTo")) : FieldText(Stays, "RoomNumber"));
    Stays.Close();

    Grid.SortByColumn(scRoom, true);
    Main.AdvOfficeStatusBar1->SetPanelText(
        2, Main.Message(QString::fromLatin1(Arrivals ? TotalArrivalsKey : TotalDeparturesKey)) +
               Q(DateToStr(Day)) + QStringLiteral("  ➜   ") + QString::number(ListedStays(Grid)));
}

void OpenStay(TFormMain& Main, TMovement Kind, int ARow) {
    TStringGrid& Grid = GridOf(Main, Kind);
    if (ARow < Grid.FixedRows() || ARow >= Grid.RowCount()) return;  // the header
    int32_t ID = 0;
    if (!TryStrToInt(S(Grid.Cell(scID, ARow)), ID)) return;
    // A stay cancelled since the list was made opens nothing.
    if (!StayStillLive(*DATAForm->SKNUniversal, ID) || !NewReservation.Assigned()) return;
    // A group member answers the main window's message there.
    NewReservation->OpenReservation(&Main, QString::number(ID));
}

// The columns' widths (kept by the alignment event, as the user cannot change them).
void SetWidths(TStringGrid& Grid) {
    for (int Col = 1; Col <= 11; ++Col)
        if (Grid.ColWidth(Col) != Widths[Col]) Grid.SetColWidth(Col, Widths[Col]);
}

void WireGrid(TFormMain& Main, TMovement Kind) {
    TStringGrid& Grid = GridOf(Main, Kind);
    Grid.SetColCount(StayColumnCount);
    Grid.SetRowCount(2);
    Grid.SetFixedRows(1);
    Grid.SetFixedCols(0);
    Grid.SetRowSelect(true);
    // The shown columns' heads in the program's language, again at each change of language.
    const auto WriteHeaders = [&Main, &Grid] {
        for (int Col = 0; Col < StayColumnCount; ++Col)
            Grid.SetCell(Col, 0,
                         Col >= scGuestCode && Col <= scRequirements
                             ? Main.Message(FirstHeaderMessage + Col)
                             : QString::fromLatin1(Headers[Col]));
    };
    WriteHeaders();
    QObject::connect(&TLanguageDispatcher::Instance(), &TLanguageDispatcher::LanguageChanged, &Grid,
                     WriteHeaders);
    Grid.HideColumn(scID);
    Grid.HideColumn(scColor);
    SetWidths(Grid);
    Grid.OnGetAlignment = [&Grid](int Col, int Row, THAlign& HAlign, TVAlign&) {
        SetWidths(Grid);
        if (Col == scRoom || (Col == scGuarantee && Row == 0)) HAlign = THAlign::Center;
        if ((Col == scTotal || Col == scBalance) && Row > 0) HAlign = THAlign::Right;
    };
    // The guarantee's colour as a box at the cell's right.
    Grid.OnDrawCell = [&Grid](QPainter& Canvas, int Col, int Row, const QRect& R) {
        if (Col != scGuarantee || Row < Grid.FixedRows()) return;
        TColor Color{};
        if (!TryStringToColor(S(Grid.Cell(scColor, Row)), Color)) return;
        const QColor Fill = ToQColor(Color);
        if (!Fill.isValid()) return;
        const int Width = std::min(ColorBoxWidth, R.width());
        const QRect Box(R.right() - Width + 1, R.top(), Width, R.height());
        Canvas.save();
        Canvas.setPen(Qt::black);
        Canvas.setBrush(Fill);
        Canvas.drawRect(Box.adjusted(0, 0, -1, -1));
        Canvas.restore();
    };
    Grid.OnDblClickCell = [&Main, Kind](int Col, int Row) {
        if (Kind == TMovement::Arrivals)
            AdvStringGridArrivalsDblClickCell(Main, Row, Col);
        else
            AdvStringGridDeparturesDblClickCell(Main, Row, Col);
    };
}

}  // namespace

void WireArrivalsDepartures(TFormMain& Main) {
    WireGrid(Main, TMovement::Arrivals);
    WireGrid(Main, TMovement::Departures);
    Main.PlannerDatePicker1->OnDaySelect = [&Main](TDateTime) {
        PlannerDatePicker1DaySelect(Main);
    };
    Main.PlannerDatePicker2->OnDaySelect = [&Main](TDateTime) {
        PlannerDatePicker2DaySelect(Main);
    };
    MainWindowHooks.ArrivalsDaySelect = [&Main] { PlannerDatePicker1DaySelect(Main); };
    MainWindowHooks.DeparturesDaySelect = [&Main] { PlannerDatePicker2DaySelect(Main); };
    MainWindowHooks.CountTodaysMovements = [&Main] { ShowTodayCounts(Main); };
}

void PlannerDatePicker1DaySelect(TFormMain& Main) { FillList(Main, TMovement::Arrivals); }
void PlannerDatePicker2DaySelect(TFormMain& Main) { FillList(Main, TMovement::Departures); }
void PlannerDatePicker1Click(TFormMain& Main) { Main.PlannerDatePicker1->DropDown(); }
void PlannerDatePicker2Click(TFormMain& Main) { Main.PlannerDatePicker2->DropDown(); }

void AdvStringGridArrivalsDblClickCell(TFormMain& Main, int ARow, int ACol) {
    (void)ACol;
    OpenStay(Main, TMovement::Arrivals, ARow);
}
void AdvStringGridDeparturesDblClickCell(TFormMain& Main, int ARow, int ACol) {
    (void)ACol;
    OpenStay(Main, TMovement::Departures, ARow);
}

int ListedStays(const TStringGrid& Grid) {
    int Count = 0;
    for (int Row = Grid.FixedRows(); Row < Grid.RowCount(); ++Row) {
        bool Listed = false;
        for (int Col = 0; Col < Grid.ColCount() && !Listed; ++Col)
            Listed = !Grid.Cell(Col, Row).isEmpty();
        Count += Listed;
    }
    return Count;
}

void ShowTodayCounts(TFormMain& Main) {
    TSKNQuery& Counts = *DATAForm->SKNUniversal3;
    const TDateTime Today = Date();
    const struct {
        TMovementDay Kind;
        int Page;
    } Movements[] = {{TMovementDay::Arrival, pgArrivals}, {TMovementDay::Departure, pgDepartures}};
    for (const auto& Movement : Movements) {
        OpenMovementCount(Counts, Movement.Kind, Today);
        Main.AdvOfficePager1->SetBadge(Movement.Page, FieldText(Counts, "MYC"));
    }
    Counts.Close();
}
