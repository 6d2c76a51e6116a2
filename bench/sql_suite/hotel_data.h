// Ten years of a hotel's data in the suite's four tables: rooms, guests and reservations as the
// hotel generator plans them (bench/tenyear/hotel_plan.h), and invoice lines, in fixed counts,
// the same rows on every run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/tenyear/hotel_plan.h"
#include "suite_engines.h"

struct THotelCounts {
    int64_t Rooms = 120;
    int64_t Guests = 30000;
    int64_t Reservations = 80000;
    int64_t LinesPerReservation = 3;
};

// The suite draws from the hotel generator's random source.
using TSuiteRandom = THotelRandom;

// The day Offset days after 2015-01-01 as the number yyyymmdd.
int64_t HotelDayNumber(int64_t Offset);

// Creates the four tables with their keys and indexes and fills them in one transaction,
// with one prepared INSERT per table. Reservations arrive from 2015-01-01 to 2024-12-31, never
// two at once in one room (cancelled ones aside).
void WriteHotelData(TSuiteEngine& Engine, const THotelCounts& Counts, uint64_t Seed);

// The month report: every reservation arriving in March 2023 with its guest and the sum and
// count of its invoice lines.
std::string HotelReportQuery();
