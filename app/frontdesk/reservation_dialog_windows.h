// The reservation dialog's windows: fills the dialog's hooks for its guest card (handing it the
// stay's guest code, showing it, and its card-number picture) and for the windows of its
// invoice page (payment, discount, extras), and for the free-room search of its "▼" button.
// REQUIRES: those windows exist for the whole run.
#pragma once

class TNewReservation;

void ConnectDialogWindows(TNewReservation& Dialog);
