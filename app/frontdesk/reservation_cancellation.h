// The cancellation of a stay, the write behind every cancel command: a cancelled stay is never
// deleted; it is marked cancelled by whom and when, and only its own room line goes (a single
// stay's or a group head's room lines by its ID; a member's line on the head's invoice by the
// head's ID with the member's guest code and room). Extras and payments stay.
// Invariant: the mark and the deletion are one piece of work: they join the transaction open on
// the database, or run in one of their own.
#pragma once

class TSKNQuery;

// Cancels the stay that is the current record of Stay (a live result over GuestReservations):
// Cancelled "True" with today, the time and CurrentUser, its room line deleted, the record
// posted; then its cell is cleared from the booking sheet (both parts of a split stay) and the
// occupancy row recounted when the main window exists, after the commit of a larger
// transaction it joined (a rollback leaves the sheet as it was). Writes no user log (the
// commands do).
// REQUIRES: the data module exists; Stay stands on the stay.
void CancelReservationRecord(TSKNQuery& Stay);
