// The booking sheet's layout on any grid: the empty sheet of SheetYear (rooms, day headers,
// weekends, month headers, the hotel's name), the occupancy row, and the lines and alignments
// painted over the cells. The main window's sheet and its printed copy are built, counted and
// painted by these same routines, so the two always look alike.
// REQUIRES: FirstDayCol is the grid's fixed-column count and the settings query is open.
#pragma once

#include <QRect>

#include "platform/ui/grid.h"

class QPainter;

// Builds the empty sheet of SheetYear in Grid (everything it held is cleared): a row per room
// in SortNo order under three header rows, a column per day; the header rows sized for the
// column-width zoom position Zoom. Builds no month tabs.
void BuildSheetGrid(TStringGrid& Grid, int Zoom);
// The day headers with short or long day names, and the weekends marked.
void WriteDayHeaders(TStringGrid& Grid, bool LongNames);
// The header rows' font sizes and heights for a column-width zoom position.
void SizeSheetHeaders(TStringGrid& Grid, int Zoom);
// Widens the room number and room type columns to their widest text, and the type's column
// further when the hotel's name over the first columns needs it.
void FitSheetRoomColumns(TStringGrid& Grid);
// Fills the occupancy row from the reservation cells (percentages or free rooms, as
// Screen.OccPrecent says); answers whether it shows percentages.
bool CountSheetOccupancy(TStringGrid& Grid);
// The lines and today's marker over a painted cell of a sheet, and the cells' alignment.
void DrawSheetCellLines(const TStringGrid& Grid, QPainter& Canvas, int ACol, int ARow,
                        const QRect& R);
void SheetCellAlignment(int ACol, int ARow, THAlign& HAlign, TVAlign& VAlign);
