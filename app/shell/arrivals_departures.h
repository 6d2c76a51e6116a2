// The Arrivals and Departures pages: the stays that begin or end on the day of the page's
// picker, with guarantee colour, invoice total and open balance; a double click opens the
// row's stay. The two tabs carry today's counts as badges.
// Cancelled stays and room blocks are never listed nor counted.
#pragma once

class TFormMain;
class TStringGrid;

// Lays out both grids, wires the pickers and grids, and sets the main window's hooks.
void WireArrivalsDepartures(TFormMain& Main);

// Refill the arrivals (departures) list for the date of PlannerDatePicker1 (2).
void PlannerDatePicker1DaySelect(TFormMain& Main);
void PlannerDatePicker2DaySelect(TFormMain& Main);
// Drop the page's date picker down.
void PlannerDatePicker1Click(TFormMain& Main);
void PlannerDatePicker2Click(TFormMain& Main);
// Open the stay of a data row (row > 0) in the reservation dialog.
void AdvStringGridArrivalsDblClickCell(TFormMain& Main, int ARow, int ACol);
void AdvStringGridDeparturesDblClickCell(TFormMain& Main, int ARow, int ACol);
// The rows a page's grid lists: those with any text (the blank row an empty list keeps is
// none).
int ListedStays(const TStringGrid& Grid);
// Today's arrivals and departures as the two tabs' badges.
void ShowTodayCounts(TFormMain& Main);
