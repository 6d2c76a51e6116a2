// The state the main window's unit keeps for the whole run and shares with the windows of the
// front desk and the back office: the booking sheet's year and month, the sheet's fixed-column
// count, the currency text, and who is signed in with which permission string.
// Invariant: CurrentUser is empty exactly while nobody is signed in (the login page is shown);
// UserPermissions then still holds the last user's string, which no check reads.
#pragma once

#include <QString>
#include <cstdint>

// The year the booking sheet shows and the month of its start date.
inline uint16_t SheetYear = 0;
inline uint16_t CurrentMonth = 0;
// The booking sheet's fixed columns: the column of a date is FirstDayCol + its day of the year - 1.
inline int FirstDayCol = 0;
// "General.CurencySymbol" of the settings, taken when the main window is first shown.
inline QString CurrencySymbol;
// The signed-in user ("QV_Admin" with security off) and that user's permission string, one
// character a right, "0" denying it.
inline QString CurrentUser;
inline QString UserPermissions;
// The main window's caption with the version text.
inline QString MainCaption;
// The booking sheet's lock: while set, stays cannot be resized on the sheet. Set when the main
// window is created.
inline bool SheetLocked = false;
// The key of the stored passwords' scrambler (settings.ini, SECURITY, PasswordKey).
inline constexpr uint16_t DefaultPasswordKey = 61370;
inline uint16_t PasswordKey = DefaultPasswordKey;

// ---- The booking sheet's drawing state ----
// The cell being drawn or edited (the date text daysToDate made is the main window's DateText).
inline int SheetRow = 0;
inline int SheetCol = 0;
// The colour of the reservation cell being drawn.
inline uint32_t CellColor = 0;
// The reservation cells' font size and second text line, set by the row-height zoom.
inline int CellFontSize = 8;
inline int SecondLineTop = 18;
inline bool ShowSecondLine = true;
// The SQL condition that holds for the stays of existing rooms (AvailableRoomIds).
inline QString RoomIdFilter;
