// The Calendar View: one year as twelve month blocks, every day coloured by the hotel's
// occupancy that day (the year's Report_DailyOccupancy rows, recomputed before drawing), the
// year's sold room nights in the main status bar, and the day list of the day last clicked:
// its arrivals, guests in house and departures, with the calendar menu on its rows.
// Invariants: a day is coloured from the occupancy row of that very date, never from a
// neighbour's; a split stay is listed in the room the guest sleeps in on the listed day; every
// date and room ID in the statements is a bound value.
#pragma once

#include <QString>

#include "platform/os/format.h"
#include "platform/ui/grid.h"

class QPainter;
class QRect;
class TFormMain;

// The year grid's and the day list's layout, events, legend, status bar and menu, and the main
// window's calendar hooks. REQUIRES: the main window's pages exist.
void WireCalendarView(TFormMain& Main);

// Fills the statistics window's two work grids with the year's nights per room and per room
// type (Year given as digits).
void CreateCalendarOccupancy(const QString& Year);
// Builds and colours the year grid for CalendarYear, and writes the year's sold room nights
// and occupancy into panel 2 of the main status bar. A year without occupancy rows (or with
// no rooms in them) raises after the grid is drawn and leaves the panel as it was.
void CreateCalendar(TFormMain& Main);
// Refills the day list with the chosen kinds of stays for Day.
void ShowCalendarDayList(TFormMain& Main, bool Arrivals, bool InHouse, bool Departures,
                         TDateTime Day);
// The day list for CalendarDate with the kinds the filter box shows; the status panels of the
// kinds left out read "-".
void RedrawCalendarDayList(TFormMain& Main);
// The page for CalendarYear and CalendarDate: the day list, the year's occupancy recomputed and
// the year grid drawn.
void RefreshCalendar(TFormMain& Main);

// The year grid's events.
void AdvStringGrid4ClickCell(TFormMain& Main, int ARow, int ACol);
void AdvStringGrid4DrawCell(QPainter& Canvas, int ACol, int ARow, const QRect& Rect);
void AdvStringGrid4GetAlignment(int ACol, int ARow, THAlign& HAlign, TVAlign& VAlign);
// The day list's events.
void AdvStringGrid3DblClickCell(TFormMain& Main, int ARow, int ACol);
void AdvStringGrid3RightClickCell(TFormMain& Main, int ARow, int ACol);
void AdvStringGrid3GetAlignment(int ACol, int ARow, THAlign& HAlign, TVAlign& VAlign);

// The colour of a day with this occupancy fraction; false (colour unset) outside 0 to 1.
bool OccupancyColor(double Precent, TColor& Color);
