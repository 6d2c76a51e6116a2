// A seeded generator of ten years of a hotel's data: rooms, guests, reservations and invoice
// lines in fixed counts, the same rows on every run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "suite_engines.h"

struct THotelCounts {
    int64_t Rooms = 120;
    int64_t Guests = 30000;
    int64_t Reservations = 80000;
    int64_t LinesPerReservation = 3;
};

// A small, fast generator of pseudo-random numbers (splitmix64): the same seed gives the same
// sequence on every platform.
class TSuiteRandom {
public:
    explicit TSuiteRandom(uint64_t Seed) : FState(Seed) {}
    uint64_t Next() {
        uint64_t Z = (FState += 0x9E3779B97F4A7C15ull);
        Z = (Z ^ (Z >> 30)) * 0xBF58476D1CE4E5B9ull;
        Z = (Z ^ (Z >> 27)) * 0x94D049BB133111EBull;
        return Z ^ (Z >> 31);
    }
    // A number in [0, Bound).
    int64_t Below(int64_t Bound) {
        return static_cast<int64_t>(Next() % static_cast<uint64_t>(Bound));
    }

private:
    uint64_t FState;
};

// The day Offset days after 2015-01-01 as the number yyyymmdd.
int64_t HotelDayNumber(int64_t Offset);

// Creates the four tables with their keys and indexes and fills them in one transaction,
// with one prepared INSERT per table.
void WriteHotelData(TSuiteEngine& Engine, const THotelCounts& Counts, uint64_t Seed);

// The month report: every reservation arriving in March 2023 with its guest and the sum and
// count of its invoice lines.
std::string HotelReportQuery();
