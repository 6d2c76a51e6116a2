// The main window's side of what the windows beneath it ask of it (TMainWindowHost).

#include <QFileInfo>
#include <cmath>

#include "app/frontdesk/reservation_dialog.h"
#include "app/hotel/program_settings.h"
#include "app/hotel/stay_values.h"
#include "app/shell/main_window.h"
#include "platform/ui/controls.h"
#include "platform/ui/grid.h"
#include "platform/ui/pagers.h"

namespace {

// The sheet column of a day of the shown year, or -1.
int SheetColumn(TDateTime Day) {
    // DecodeDate gives the day's year. A day outside SheetYear gives -1, which InsideGrid rejects.
    // Otherwise the column counts days from the first of January: the third of January lands on
    // FirstDayCol + 2, and the cast drops any time of day.
    int Year = 0, Month = 0, DayOfMonth = 0;
    DecodeDate(Day, Year, Month, DayOfMonth);
    if (Year != SheetYear) return -1;
    return FirstDayCol + static_cast<int>(Day - EncodeDate(Year, 1, 1));
}

// Only the bounds are tested, so fixed rows and columns pass, and a -1 from SheetColumn fails the
// first test.
bool InsideGrid(const TStringGrid& Grid, int Col, int Row) {
    return Col >= 0 && Row >= 0 && Col < Grid.ColCount() && Row < Grid.RowCount();
}

}  // namespace

TMainPage TFormMain::ShownPage() {
    // The pager's page index is cast straight to TMainPage, so the pages must stay in the enum's
    // order.
    return static_cast<TMainPage>(AdvOfficePager1->ActivePageIndex());
}

TDateTime TFormMain::ArrivalsDay() {
    // floor drops the time of day so callers compare whole days; with no picker, today is used.
    return PlannerDatePicker1 ? std::floor(PlannerDatePicker1->Date()) : Date();
}

TDateTime TFormMain::DeparturesDay() {
    return PlannerDatePicker2 ? std::floor(PlannerDatePicker2->Date()) : Date();
}

void TFormMain::ClearSheetStayCell(const QString& RoomID, TDateTime From, TDateTime Until) {
    const TDateTime Day = FirstSheetDay(From, Until);
    int32_t SortNo = 0;
    // A room whose sort number is missing or not a number leaves the sheet untouched.
    if (!TryStrToInt(S(RetrieveSortNo_RoomID(RoomID)), SortNo)) return;
    int Year = 0, Month = 0, DayOfMonth = 0;
    DecodeDate(Day, Year, Month, DayOfMonth);
    if (Year != SheetYear) return;
    TStringGrid& Sheet = *AdvStringGrid1;
    // The year check above means Day is on or after the first of January, so Col is never left of
    // FirstDayCol and only the upper bound needs testing.
    const int Col = FirstDayCol + static_cast<int>(Day - EncodeDate(Year, 1, 1));
    // Sort numbers start at 1: with one fixed row, sort number 3 is grid row 3.
    const int Row = Sheet.FixedRows() + SortNo - 1;
    if (Col >= Sheet.ColCount() || Row < Sheet.FixedRows() || Row >= Sheet.RowCount()) return;
    // Any merge covering the cell is undone before its text and graphic are removed.
    Sheet.SplitCells(Col, Row);
    Sheet.SetCell(Col, Row, QString());
    Sheet.RemoveCellGraphic(Col, Row);
}

void TFormMain::ClearOldStayCell(int Row, TDateTime OldArrival, TDateTime OldDeparture) {
    TStringGrid& Grid = *AdvStringGrid1;
    const TDateTime OldFirst = FirstSheetDay(OldArrival, OldDeparture);
    // A zero first day means there is none; -1 then fails InsideGrid and nothing is cleared.
    const int OldCol = OldFirst != 0 ? SheetColumn(OldFirst) : -1;
    if (InsideGrid(Grid, OldCol, Row)) Grid.ClearCell(OldCol, Row);
}

void TFormMain::ClearSheetNights(const QString& RoomID, TDateTime From, TDateTime Until) {
    TStringGrid& Grid = *AdvStringGrid1;
    int32_t SortNo = 0;
    if (!TryStrToInt(S(RetrieveSortNo_RoomID(RoomID)), SortNo)) return;
    const int Row = Grid.FixedRows() + SortNo - 1;
    // Until is excluded: From on the 10th and Until on the 13th clears the 10th, 11th and 12th.
    // Nights outside SheetYear get -1 and are skipped.
    for (TDateTime Day = From; Day < Until; Day += 1) {
        const int Col = SheetColumn(Day);
        if (InsideGrid(Grid, Col, Row)) Grid.ClearCell(Col, Row);
    }
}

void TFormMain::EnableSheet() { AdvStringGrid1->setEnabled(true); }

void TFormMain::SheetSelection(int& Col, int& Row) {
    Row = AdvStringGrid1->Row();
    Col = AdvStringGrid1->Col();
}

void TFormMain::SplitSheetCells(int Col, int Row) {
    if (InsideGrid(*AdvStringGrid1, Col, Row)) AdvStringGrid1->SplitCells(Col, Row);
}

void TFormMain::SelectSheetNight(int SortNo, TDateTime Day) {
    TStringGrid& Grid = *AdvStringGrid1;
    const int Row = Grid.FixedRows() + SortNo - 1;
    // Day is not checked against SheetYear; a day of another year yields a column before
    // FirstDayCol or past ColCount, and the bounds test below returns.
    const int Col = FirstDayCol + static_cast<int>(Day - EncodeDate(SheetYear, 1, 1));
    if (Row < Grid.FixedRows() || Row >= Grid.RowCount() || Col < FirstDayCol ||
        Col >= Grid.ColCount())
        return;
    Grid.ScrollInView(Col, Row);
    Grid.SetCurrentCell(Col, Row);
}

bool TFormMain::ReservationDialogShown() {
    // Assigned is tested first, so isVisible is only asked of a dialog that exists.
    return NewReservation.Assigned() && NewReservation->isVisible();
}

QString TFormMain::NextGuestCode() {
    GetGuestCode();
    return NewGuestCode;
}

void TFormMain::SetPrevBasicRates(const QString& A, const QString& B, const QString& C) {
    PrevBasicRateA = A;
    PrevBasicRateB = B;
    PrevBasicRateC = C;
}

void TFormMain::ApplySheetSettings(const QString& CompanyName, const QString& Path) {
    AdvStringGrid1->SetCell(0, 0, CompanyName);
    // The layout tab appears only when Path names an existing file and the icons did not fail; the
    // icons are built once and edited on later calls.
    if (!Path.isEmpty() && QFileInfo(Path).isFile()) {
        if (LayoutIconsCreated)
            EditLayoutIcons();
        else
            CreateLayoutIcons();
        AdvOfficePager1->SetTabVisible(pgLayoutView, !LayoutIconsFailed);
    } else {
        AdvOfficePager1->SetTabVisible(pgLayoutView, false);
    }
}

void TFormMain::ShowSignOutItem(bool Shown) {
    if (SignOut1) SignOut1->setVisible(Shown);
}

QWidget* TFormMain::ReportsDock() { return ScrollBox3; }
