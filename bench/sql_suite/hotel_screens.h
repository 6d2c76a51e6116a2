// The hotel screens: ten years of a front desk's own tables (40 rooms, about 30,000 stays,
// 50,000 guest cards, 78,000 invoice lines and 79,000 log rows, seeded, the same on every run)
// and the statements its screens run on every click: the booking sheet, the arrivals and
// departures pages, housekeeping, the reservation dialog, the invoice-transfer search, the log
// window, the calendar, the info center and the card-data purge.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "suite_engines.h"

struct THotelScreenCounts {
    int64_t Stays = 0;
    int64_t Guests = 0;
    int64_t InvoiceLines = 0;
    int64_t LogRows = 0;
};

// One screen's work: a fixed series of statements, answering the checksum of every row read.
struct THotelScreen {
    std::string Name;
    std::function<int64_t(TSuiteEngine&)> Run;
    // How many outer rows the run covers when it is a sample of a longer statement (the card
    // purge over the first guests); 0 when the run is the whole statement.
    int64_t SampleOf = 0;
};

// Creates the hotel's tables and indexes and fills them in one transaction; answers the counts.
// (the same Seed gives the same hotel; HotelScreens draws its samples from it).
THotelScreenCounts WriteHotelScreenData(TSuiteEngine& Engine, uint64_t Seed);

// The screens, in the order they are measured (the purge, which changes guest cards, last).
std::vector<THotelScreen> HotelScreens(uint64_t Seed);
