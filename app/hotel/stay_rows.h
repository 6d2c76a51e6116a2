// A stay's row of GuestReservations read into the plain values the hotel's rules take.
#pragma once

#include "app/hotel/taken_nights.h"

class TDataSet;

// The stay the dataset stands on: its room, whole days and split (a missing SplittedFrom reads
// as 0), and Cancelled when the row has that column.
TStayNights StayNightsOf(TDataSet& Row);
