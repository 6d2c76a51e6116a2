// The ten-year hotel: the program's own database (made as its first start makes it) filled with
// a hotel's years of stays, guests, invoices, rates, occupancy and user log, from a seed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

// How big a hotel to make. Counts per year are spread over the years from 1 January of
// Years years before Today's year to Today, with bookings up to three months beyond it.
struct TTenYearSize {
    int Years = 10;
    int Rooms = 40;
    int StaysPerYear = 2750;
    int GuestsPerYear = 4600;
    int LogRowsPerYear = 7300;
    // The hotel's today as a day of the program's calendar (0: the real date).
    int Today = 0;
};

// What was written.
struct TTenYearCounts {
    int64_t Rooms = 0;
    int64_t RoomTypes = 0;
    int64_t Guests = 0;  // with the blocked rooms' guest
    int64_t Stays = 0;   // blocks and cancellations among them
    int64_t Blocks = 0;
    int64_t Cancelled = 0;
    int64_t Groups = 0;        // heads of groups
    int64_t GroupMembers = 0;  // the stays of groups beside their heads
    int64_t Splits = 0;
    int64_t InHouse = 0;       // in the house on Today
    int64_t InvoiceLines = 0;  // room, extra and payment lines
    int64_t Payments = 0;
    int64_t Extras = 0;
    int64_t Invoices = 0;   // stays with an invoice number
    int64_t DailyRows = 0;  // rows of rates, and as many of occupancy
    int64_t LogRows = 0;
    int Today = 0;
};

// Called with a step's name and how far the whole is done (0 to 100).
using TTenYearProgress = std::function<void(const std::string& Step, int Percent)>;

// The database file in Folder: Folder/Quorvane/Database/Quorvane.skn, as the program keeps it
// under the documents folder.
std::filesystem::path TenYearDatabasePath(const std::filesystem::path& Folder);

// Makes the hotel in Folder: its database (with the letter templates beside it) and a
// settings.ini naming it, which the program reads from its working folder. Raises when the
// database exists already or anything fails (the database is then removed).
TTenYearCounts MakeTenYearHotel(const std::filesystem::path& Folder, uint64_t Seed, int Years,
                                const TTenYearProgress& Progress = nullptr);
TTenYearCounts MakeTenYearHotel(const std::filesystem::path& Folder, uint64_t Seed,
                                const TTenYearSize& Size,
                                const TTenYearProgress& Progress = nullptr);
