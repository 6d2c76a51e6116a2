// What the reservation dialog's unit shares with the booking sheet: whether the stay being
// saved was opened by a new-reservation command, and the number of the reservation open in the
// dialog (for a group, the main reservation's ID, which is the group's GroupID).
#pragma once

#include <QString>

#include "platform/os/format.h"

// The rest of the dialog's unit state, read and written by the windows around it.
// ArrivalDate and DepartureDate of the stay when the dialog opened (0 when it had none).
inline TDateTime OldArrivalDate = 0;
inline TDateTime OldDepartureDate = 0;
// The sheet cell of an existing stay when it was opened (-1 without the sheet).
inline int ReservationRow = -1;
inline int ReservationCol = -1;
// Changes of room, dates or nights do not reprice the stay while the rate is locked (the
// stay's PriceLocked) or the stay has a package.
inline bool RateLocked = false;
inline bool HasPackage = false;
inline bool IsTravelAgentBooking = false;
// A group still to be created: none of its member rooms is stored yet.
inline bool IsGroupReservation = false;
// The invoice line being built: its discount as a fraction; the next invoice number; the sums
// of the stay's invoice lines.
inline double DiscountFactor = 0;
inline QString NextInvoiceNo;
inline double InvoiceNetTotal = 0;
inline double InvoiceTaxTotal = 0;
inline double InvoicePaymentTotal = 0;

inline bool IsNewReservation = false;
inline QString ReservationID;
// Set when the dialog was opened by a drag over free nights of the booking sheet (the dialog
// then keeps the room, arrival and nights the sheet gave it).
inline bool NewFromSheetSelection = false;
// Set while a stay resized on the booking sheet is being saved, so that the overlap check
// tests its new dates.
inline bool SelectionResizeMode = false;
